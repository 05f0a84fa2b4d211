#pragma once
// WebKit's permission requests (camera, microphone, screen, location, clipboard, the device list)
// handed to the application as plain requests; the notification permission and the kinds the
// shell does not offer keep WebKit's own answer.
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/permissions.h"

namespace tessary::gtk {

using PermissionHook = std::function<void(platform::PermissionRequest, platform::PermissionAnswer)>;

// Lets the view's pages ask for the camera and microphone, and routes every request the view
// makes to `hook` (on the UI thread) with the window's label. The answer may come on any thread.
void route_permission_requests(WebKitWebView* view, const std::string& label, PermissionHook hook);

}  // namespace tessary::gtk
