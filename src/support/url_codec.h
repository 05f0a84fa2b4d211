#pragma once
// Byte and code point helpers shared by the URL parser and the host parser: UTF-8 in both
// directions, the percent-encode sets and percent-decoding.
#include <string>
#include <string_view>

namespace tessary::url::detail {

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

// Invalid sequences become U+FFFD, the way the web's UTF-8 decoder does it, so arbitrary bytes
// never stop the parser.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

bool in_encode_set(char32_t c, EncodeSet set);
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

std::string percent_decode(std::string_view bytes);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

}  // namespace tessary::url::detail
