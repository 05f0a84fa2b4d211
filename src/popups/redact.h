#pragma once
#include <string>

#include "support/url.h"

namespace tessary::popups {

// What a log line may show of a URL: scheme, "://", host and path. Credentials, port, query and
// fragment never reach the log.
std::string redact(const url::Url& url);

// The same for text that may not parse; an unparsable value is withheld entirely.
std::string redact(std::string_view url);

}  // namespace tessary::popups
