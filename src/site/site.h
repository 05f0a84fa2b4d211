#pragma once
// The start URL and the site origin, with the development override. Below every module that
// needs to know where the site is (the connect loop, the pop-up policy, the main window).
#include <string_view>

#include "support/url.h"

namespace tessary::site {

inline constexpr const char* kDesktopUrlVariable = "TESSARY_DESKTOP_URL";

// "https://<site host>/chat".
url::Url default_start_url();

// The whole value of TESSARY_DESKTOP_URL when it parses as an absolute URL, otherwise the default
// start URL. Read anew on every call.
url::Url start_url();

// The site's help page, "/help" on the start URL's origin: the Help menu opens it in the browser.
url::Url help_url();

// Whether TESSARY_DESKTOP_URL is present in the environment, whatever its value (an empty value
// or one that is not text counts).
bool overridden();

}  // namespace tessary::site
