#include "links/links.h"

#include <string_view>
#include <utility>

#include "config/config.h"
#include "main_window/main_window.h"
#include "support/log_redact.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tessary::links {
namespace {

log::Logger& logger() { return log::get(log::Target::Links); }

void refuse_scheme(std::string_view scheme) {
  logger().warn("ignored link with scheme {}", scheme.empty() ? std::string("(none)") : log::cut_for_log(scheme));
}

void refuse(const url::Url& link) { refuse_scheme(link.scheme()); }

// The scheme of a text that is not a URL, as URL parsing would read it (letters, digits, "+",
// "-", "." after a first letter, before the first ":", lower-cased); empty when it has none.
std::string scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

}  // namespace

void listen(platform::App& app, connect::Loop& connect) { open_all(app, connect, app.launch_uris()); }

void open_all(platform::App& app, connect::Loop& connect, const std::vector<std::string>& links) {
  for (const auto& text : links) {
    // Bytes that are not UTF-8 are no link any sender meant (the parser would quietly turn them
    // into U+FFFD); a text that does not parse (an invalid port, a bad host) is refused as well,
    // each with the warning that names only its scheme.
    auto link = utf8::is_valid(text) ? url::Url::parse(text) : std::nullopt;
    if (link)
      open(app, connect, *link);
    else
      refuse_scheme(scheme_of(text));
  }
}

void refuse_unreadable(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    const auto scheme = scheme_of(argument);
    if (!scheme.empty() && !utf8::is_valid(argument)) refuse_scheme(scheme);
  }
}

std::optional<std::string> route(const url::Url& link) {
  if (link.scheme() != config::kUrlScheme) return std::nullopt;
  std::string page = link.hostname();
  std::string path = link.pathname();
  // Without slashes ("tessary:settings/x") the link has no host but an opaque path, and that path
  // names the page: "tessary:chat" is "/chat", not the chat page followed by "chat".
  if (!link.has_host() && !path.empty() && path.front() != '/') {
    page = std::exchange(path, std::string());
    while (!page.empty() && page.back() == '/') page.pop_back();
  }
  if (page.empty()) page = "chat";
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string text = "/" + page + path;
  if (link.has_query()) text += "?" + (link.search().empty() ? "" : link.search().substr(1));

  static const auto base = url::Url::parse(kPlaceholderBase);
  auto resolved = url::Url::parse(text, &*base);
  if (!resolved || resolved->origin() != base->origin()) return std::nullopt;
  std::string result = resolved->pathname();
  // Dot segments can leave empty segments in front ("tessary://..//host/p" resolves to
  // "//host/p"), which wherever the path is resolved reads as a scheme-relative URL naming
  // another host: the site's path keeps a single leading slash.
  if (const auto first = result.find_first_not_of('/'); first == std::string::npos)
    result = "/";
  else if (first > 1)
    result.erase(0, first - 1);
  if (resolved->has_query()) result += "?" + (resolved->search().empty() ? "" : resolved->search().substr(1));
  return result;
}

void open(platform::App& app, connect::Loop& connect, const url::Url& link) {
  auto path = route(link);
  if (!path) {
    refuse(link);
    return;
  }
  // The query may carry what the log must not keep; the site still gets it.
  logger().info("link -> {}", log::cut_for_log(path->substr(0, path->find('?'))));
  main_window::open_in_main(app, connect, *path, std::nullopt);
}

}  // namespace tessary::links
