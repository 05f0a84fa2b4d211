#pragma once
// The window frame the site asks for: its page drawn under a transparent title bar with the
// window controls on top, or the standard title bar.
#include "platform/app.h"
#include "platform/window.h"

namespace tessary::chrome {

// The site's "desktop_chrome": sets the main window's title bar style, then (after it, on the UI
// thread) the toolbar that goes with it. Failures are logged; nothing is reported back.
void desktop_chrome(platform::App& app, bool overlay);

// Installs a fresh empty toolbar with the window controls (overlay) or removes it. Silent when
// the window has no native toolbar to offer.
void set_unified_toolbar(platform::Window& main, bool overlay);

}  // namespace tessary::chrome
