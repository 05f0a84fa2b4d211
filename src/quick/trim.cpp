// Unicode white space (the White_Space property) at the ends of UTF-8 text.
#include <array>
#include <cstddef>

#include "quick/quick.h"

namespace tessary::quick {
namespace {

// Every White_Space code point beyond ASCII, as its UTF-8 bytes.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
    "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white space character that `text` starts with (or ends with), 0 if none.
std::size_t leading(std::string_view text) {
  if (!text.empty() && ascii_space(text.front())) return 1;
  for (auto space : kWideSpaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailing(std::string_view text) {
  if (!text.empty() && ascii_space(text.back())) return 1;
  for (auto space : kWideSpaces)
    if (text.ends_with(space)) return space.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (auto n = leading(text)) text.remove_prefix(n);
  while (auto n = trailing(text)) text.remove_suffix(n);
  return text;
}

}  // namespace tessary::quick
