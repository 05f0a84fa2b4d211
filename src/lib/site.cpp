#include "lib/site.h"

#include <cstdlib>

#include "config/config.h"
#include "support/utf8.h"

namespace tessary::lib {

url::Url default_start_url() {
  // The build's host is a plain https host; a value that did not parse would be a broken build.
  return *url::Url::parse(config::site_origin() + "/chat");
}

url::Url start_url() {
  if (const char* value = std::getenv(kDesktopUrlVariable); value && utf8::is_valid(value)) {
    if (auto parsed = url::Url::parse(value)) return *parsed;
  }
  return default_start_url();
}

platform::Result<> allow_overridden_site(platform::App& app) {
  if (std::getenv(kDesktopUrlVariable) == nullptr) return {};
  const std::string origin = start_url().origin();
  return app.add_capability({.identifier = kOverrideCapability,
                             .windows = {"main"},
                             .builtin_pages = false,
                             .remote_patterns = {origin, origin + "/*"},
                             .permissions = config::remote_command_permissions()});
}

}  // namespace tessary::lib
