/*
 * Text that parses goes to the URL overload, which builds a new string from chosen parts only.
 */
#include "popups/redact.h"

#include <fmt/format.h>

namespace tessary::popups {

std::string redact(const url::Url& url) {
  return fmt::format("{}://{}{}", url.scheme(), url.hostname(), url.pathname());
}

std::string redact(std::string_view text) {
  if (auto parsed = url::Url::parse(text)) return redact(*parsed);
  return "(unparsable URL)";
}

}  // namespace tessary::popups
