#pragma once
// Which window has the focus, and giving it to another application's window, through the window
// manager (EWMH _NET_ACTIVE_WINDOW). X11 only: elsewhere nothing is remembered, and the
// compositor hands the focus back by itself when a window goes away. UI thread.
#include <gtk/gtk.h>

#include "platform/result.h"

namespace tessary::gtk {

// The window manager's active window, 0 when there is none or the display is not X11.
unsigned long active_x11_window();

// The X window id of a realized toplevel, 0 otherwise.
unsigned long x11_id(GtkWindow* window);

// Asks the window manager to activate the window (raise it and give it the focus). A window that
// is gone by now is left alone.
platform::Result<> activate_x11_window(unsigned long window);

}  // namespace tessary::gtk
