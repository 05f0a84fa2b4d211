#pragma once
// Values written into scripts that the shell runs in pages. Every value goes through here, so
// page text can never break out of the script it is placed in.
#include <optional>
#include <string>
#include <string_view>

namespace tessary::json_text {

// A compact JSON string literal: quotation mark, backslash and control characters escaped, every
// other character unchanged. Invalid UTF-8 becomes U+FFFD; it never throws.
std::string literal(std::string_view text);

// `literal` of the value, or null.
std::string literal_or_null(const std::optional<std::string>& text);

}  // namespace tessary::json_text
