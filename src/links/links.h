#pragma once
// App links: "tessary://page/rest?query#fragment" opens the site path "/page/rest?query" in the
// main window. Links in any other scheme are refused with a warning.
#include <optional>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/app.h"
#include "support/url.h"

namespace tessary::links {

// The base a link's route is resolved against. Never contacted (the top-level domain "invalid"
// is reserved); it only normalises the route and tells when it would leave the site.
inline constexpr const char* kPlaceholderBase = "https://links.tessary.invalid/";

// Routes the links that started the application. Set-up calls it once, after the main window and
// the connect loop exist; links that arrive later reach `open_all` through the application's
// open callback.
void listen(platform::App& app, connect::Loop& connect);

// Routes one link into the main window (through `open_in_main`), or logs why not.
void open(platform::App& app, connect::Loop& connect, const url::Url& link);

// One opened-links event: every text that is UTF-8 and parses as a URL goes to `open`, in order;
// any other is refused with the link warning, which names only its scheme (the rest may carry a
// secret).
void open_all(platform::App& app, connect::Loop& connect, const std::vector<std::string>& links);

// The arguments of a second launch (bytes, as given): a link among them that is not UTF-8 could
// not travel as a link, so it is refused here with the link warning. Other arguments are not
// links' business.
void refuse_unreadable(const std::vector<std::string>& arguments);

// The site path a link opens ("/chat/thread/42?ref=mail"), or nothing when it is refused.
std::optional<std::string> route(const url::Url& link);

}  // namespace tessary::links
