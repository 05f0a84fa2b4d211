#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "support/url.h"

namespace tessary::log {

// The longest URL (or other page-given text) a log line shows, in bytes: enough for any real
// site's origin and a path of several segments, while a page cannot fill the log with a
// megabyte-long path. Longer text is cut and ends in "...".
inline constexpr std::size_t kMaxLoggedUrl = 200;

// What a log line may show of a URL: scheme, "://", host and path, cut to kMaxLoggedUrl.
// Credentials, port, query and fragment never reach the log. A URL without a host (data:,
// javascript:, blob:, mailto:, about: with content) is all content, so only its scheme is shown
// ("data:"); the blank page and the srcdoc page stay as they are named ("about://blank").
std::string redact(const url::Url& url);

// The same for text that may not parse; an unparsable value is withheld entirely.
std::string redact(std::string_view url);

// `text` cut to `limit` bytes, the cut marked with "..." (within the limit) and never inside a
// UTF-8 sequence.
std::string cut_for_log(std::string_view text, std::size_t limit = kMaxLoggedUrl);

}  // namespace tessary::log
