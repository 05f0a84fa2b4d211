// The release document the update endpoint serves: any text it might answer.
#include "check.h"
#include "platform/updater/release_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  const auto text = fuzz::text(data, size);
  if (const auto release = updater::parse_release(text, updater::current_target())) {
    FUZZ_CHECK(updater::is_https(release->url));
    const auto version = semver::parse(release->version.text());
    FUZZ_CHECK(version && semver::compare(*version, release->version) == 0);
  } else {
    FUZZ_CHECK(!release.error().message.empty());
  }
  // The error texts' redaction takes any text.
  const std::string redacted = log::redact(text);
  FUZZ_CHECK(redacted.find('?') == std::string::npos && redacted.find('#') == std::string::npos);
  return 0;
}
