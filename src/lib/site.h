#pragma once
// The start URL and the site origin, with the development override.
#include "platform/app.h"
#include "platform/result.h"
#include "support/url.h"

namespace tessary::lib {

inline constexpr const char* kDesktopUrlVariable = "TESSARY_DESKTOP_URL";
inline constexpr const char* kOverrideCapability = "desktop-bridge-override";

// "https://<site host>/chat".
url::Url default_start_url();

// The whole value of TESSARY_DESKTOP_URL when it parses as an absolute URL, otherwise the default
// start URL. Read anew on every call.
url::Url start_url();

// Grants the remote command set to the start URL's origin in "main" when TESSARY_DESKTOP_URL is
// present in the environment (whatever its value).
platform::Result<> allow_overridden_site(platform::App& app);

}  // namespace tessary::lib
