#pragma once
// Which window and which page may call which command. A call is allowed when a grant covers the
// calling window, the calling document's URL and "allow-<command>", and no covering grant says
// "deny-<command>".
#include <string_view>
#include <vector>

#include "platform/capability.h"
#include "support/url.h"

namespace tessary::lib {

// "https://host[:port]" matches that exact origin at the root; the same followed by "/*" matches
// any path on it. Scheme, host and port must all be equal; sub-domains never match.
bool pattern_matches(std::string_view pattern, const url::Url& page);

bool is_builtin_page(const url::Url& page);

bool permitted(const std::vector<platform::Capability>& capabilities, std::string_view command,
               std::string_view window_label, std::string_view page_url);

}  // namespace tessary::lib
