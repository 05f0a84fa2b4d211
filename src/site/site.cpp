#include "site/site.h"

#include <cstdlib>

#include "config/config.h"
#include "support/utf8.h"

namespace tessary::site {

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

url::Url help_url() {
  const url::Url start = start_url();
  // A path-absolute reference keeps the scheme, host and port and drops the rest.
  if (auto help = url::Url::parse("/help", &start)) return *help;
  return start;
}

bool overridden() { return std::getenv(kDesktopUrlVariable) != nullptr; }

}  // namespace tessary::site
