#pragma once
// Case folding for names that are ASCII by definition (key and modifier names, URL schemes), the
// same in every locale: std::tolower follows the locale the shell sets for its translations.
#include <string>
#include <string_view>

namespace tessary::ascii {

inline char lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowercase(c);
  return out;
}

}  // namespace tessary::ascii
