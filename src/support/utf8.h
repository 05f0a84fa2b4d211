#pragma once
#include <string_view>

namespace tessary::utf8 {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values past U+10FFFF.
bool is_valid(std::string_view bytes);

}  // namespace tessary::utf8
