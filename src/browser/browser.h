#pragma once
// Handing a URL to the user's browser: only http, https and mailto URLs leave the shell, since a
// page must not be able to start local files or arbitrary scheme handlers.
#include <string>

#include "platform/app.h"
#include "support/url.h"

namespace tessary::browser {

// Hands the URL to the user's default handler; any scheme but http, https and mailto is refused;
// a mailto: URL loses its attachment fields (without_mail_attachments). Failures are logged
// ("could not open ...").
void open_in_browser(platform::App& app, const url::Url& url);

// Whether `open_in_browser` hands this URL on (http, https, mailto).
bool leaves_shell(const url::Url& url);

// A link the user clicked that leaves the window's site: logged ("link -> system browser") and
// handed to `open_in_browser`.
void open_link_in_browser(platform::App& app, const std::string& url);

}  // namespace tessary::browser
