#pragma once
// Which window and which page may call which command. A call is allowed when a grant covers the
// calling window, the calling document and "allow-<command>", and no covering grant says
// "deny-<command>". An unknown name is never granted.
#include <string>
#include <string_view>
#include <vector>

#include "platform/capability.h"
#include "support/url.h"

namespace tessary::bridge {

// The calling document, as the bridge saw it.
struct CallingPage {
  std::string_view url;     // the document's own URL
  std::string_view origin;  // the document's origin as it has it ("null" when opaque)
  bool top_level = false;   // its window's top-level document, not a frame
};

// "https://host[:port]" matches that exact origin at the root; the same followed by "/*" matches
// any path on it. The page URL's own scheme, host and port must all be equal: sub-domains never
// match, and neither does a blob:, data: or about: URL, whatever origin it inherits.
bool pattern_matches(std::string_view pattern, const url::Url& page);

bool is_builtin_page(const url::Url& page);

// "scheme://host[:port]" from the URL's own parts (no default port), or "null" without a host.
// Unlike the URL Standard's origin, a blob: URL does not take the origin of the URL inside it.
std::string own_origin(const url::Url& page);

bool permitted(const std::vector<platform::Capability>& capabilities, std::string_view command,
               std::string_view window_label, const CallingPage& page);

}  // namespace tessary::bridge
