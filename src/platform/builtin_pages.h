#pragma once
// Where the web views find the pages compiled into the executable. Every backend serves them
// under this scheme and host; a URL with this scheme in the main window means a built-in page
// (in practice the connect page) is showing.
#include <string_view>

namespace tessary::platform {

inline constexpr std::string_view kBuiltinScheme = "tessary-shell";
inline constexpr std::string_view kBuiltinOrigin = "tessary-shell://app";

}  // namespace tessary::platform
