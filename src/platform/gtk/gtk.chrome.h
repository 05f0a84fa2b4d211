#pragma once
// The window frame on GTK. The standard title bar is the window manager's. The overlay style
// takes the window manager's frame away (the window keeps its size and its name); the unified
// toolbar is then a transparent header bar over the top of the page, holding the window
// controls, draggable like a title bar, and showing no title text.
#include "platform/gtk/gtk.shell.h"
#include "platform/window.h"

namespace tessary::gtk {

platform::Result<> apply_title_bar_style(NativeWindow& window, platform::TitleBarStyle style);

// Replaces any toolbar with a fresh one, or removes it (destroyed, not kept).
platform::Result<> apply_unified_toolbar(NativeWindow& window, bool installed);

}  // namespace tessary::gtk
