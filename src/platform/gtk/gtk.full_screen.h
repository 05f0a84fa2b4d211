#pragma once
// Where the window's menu bar is: at the top of the window as a rule; in the unified toolbar
// while the site has one over its page (the toolbar then carries the window controls and the
// menu in one row, as a header bar does); nowhere in full screen, which gives the whole screen to
// the page (F11 or the View menu, as browsers do), and back when full screen ends.
#include <gtk/gtk.h>

namespace tessary::gtk {

// Follows the window's full-screen state with its menu bar. UI thread.
void hide_menu_bar_in_full_screen(GtkApplicationWindow* window);

// Whether the menu is in the unified toolbar (and so not at the top of the window). UI thread.
void set_menu_in_toolbar(GtkApplicationWindow* window, bool in_toolbar);

}  // namespace tessary::gtk
