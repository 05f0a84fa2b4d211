#pragma once
// Full screen gives the whole screen to the page: the window's menu bar goes away while it lasts
// and comes back when it ends (F11 or the View menu, as browsers do).
#include <gtk/gtk.h>

namespace tessary::gtk {

// Follows the window's full-screen state with its menu bar. UI thread.
void hide_menu_bar_in_full_screen(GtkApplicationWindow* window);

}  // namespace tessary::gtk
