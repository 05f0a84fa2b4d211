#pragma once
// The grant of the site's commands to an overridden site origin.
#include "bridge/grants.h"
#include "platform/result.h"

namespace tessary::app {

inline constexpr const char* kOverrideCapability = "desktop-bridge-override";

// Grants the remote command set to the start URL's origin in "main" when TESSARY_DESKTOP_URL is
// present in the environment (whatever its value).
platform::Result<> allow_overridden_site(bridge::Grants& grants);

}  // namespace tessary::app
