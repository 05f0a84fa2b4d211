/*
 * Turns the release document's JSON text into a Release for one platform target, or into an error
 * that names the first thing wrong with it. parse_release works from the outside in: the document
 * itself, its version, the optional notes and date, then the target's entry under "platforms".
 * Required and optional texts alike are read through text_field, so a missing and a mistyped field
 * give the same message. The package URL must also pass is_https, which the transfer code applies
 * again before it connects.
 */
#include "platform/updater/release_document.h"

#include <nlohmann/json.hpp>

#include "support/url.h"

namespace tessary::updater {
namespace {

using nlohmann::json;

// `where` is appended to the message as it stands, so a caller that passes one includes the
// leading space: "url" with " for linux-x86_64" gives: no text "url" for linux-x86_64.
platform::Result<std::string> text_field(const json& object, const char* name, std::string_view where) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string())
    return platform::fail("the release document has no text \"" + std::string(name) + "\"" +
                          std::string(where));
  return found->get<std::string>();
}

}  // namespace

platform::Result<Release> parse_release(std::string_view text, std::string_view target) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so it has to
  // be tested before the document is used.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return platform::fail("the release document is not JSON");
  if (!document.is_object()) return platform::fail("the release document is not a JSON object");

  auto version_text = text_field(document, "version", "");
  if (!version_text) return std::unexpected(version_text.error());
  auto version = semver::parse(*version_text);
  if (!version)
    return platform::fail("the release document's version \"" + *version_text +
                          "\" is not a semantic version");

  Release release{.version = *version};
  // Notes and date are informational; when present they must be text.
  for (auto [name, field] : {std::pair{"notes", &release.notes}, std::pair{"pub_date", &release.pub_date}}) {
    // Only absence is tolerated: a "notes" of null or 5 is present, so text_field refuses it and
    // the whole document fails.
    if (!document.contains(name)) continue;
    auto value = text_field(document, name, "");
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }

  const auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object())
    return platform::fail("the release document has no \"platforms\" object");
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    return platform::fail("the release document has no package for " + std::string(target));
  const std::string where = " for " + std::string(target);
  auto url = text_field(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = text_field(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  if (!is_https(*url))
    return platform::fail("the package URL " + log::redact(*url) + " is not https; refused");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

std::string_view current_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

bool is_https(std::string_view text) {
  const auto parsed = url::Url::parse(text);
  return parsed && parsed->scheme() == "https" && !parsed->hostname().empty();
}

}  // namespace tessary::updater
