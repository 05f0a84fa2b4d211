#pragma once
// What a page may download: what it got from the web (http, https) or made itself (data, blob).
// Never the disk's (file: would copy /etc/passwd into the Downloads folder, and file:///dev/zero
// would fill it), nor the shell's built-in pages or any other scheme.
#include <string>
#include <string_view>

namespace tessary::page {

// True when `url` parses as an absolute URL with a scheme a download may load.
bool downloadable(std::string_view url);

// The scheme of `url` for a log line ("file"), or "no URL" when it does not parse; never more of it.
std::string scheme_of(std::string_view url);

}  // namespace tessary::page
