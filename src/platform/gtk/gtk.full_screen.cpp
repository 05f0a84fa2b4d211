/*
 * Shows a window's menu bar only while the window is not full screen and its menu is not in the
 * toolbar; a change to either one weighs both again.
 */
#include "platform/gtk/gtk.full_screen.h"

namespace tessary::gtk {
namespace {

constexpr const char* kMenuInToolbar = "tessary-menu-in-toolbar";

bool full_screen(GtkWidget* window) {
  // An unrealized window has no GdkWindow yet and counts as not full screen.
  GdkWindow* native = gtk_widget_get_window(window);
  return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
}

void place_menu_bar(GtkApplicationWindow* window, bool full) {
  const bool in_toolbar = g_object_get_data(G_OBJECT(window), kMenuInToolbar) != nullptr;
  gtk_application_window_set_show_menubar(window, !full && !in_toolbar);
}

}  // namespace

void hide_menu_bar_in_full_screen(GtkApplicationWindow* window) {
  g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    // Other state changes, such as maximizing, leave the menu bar alone.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
      place_menu_bar(GTK_APPLICATION_WINDOW(widget), event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
    return FALSE;
  }), nullptr);
}

void set_menu_in_toolbar(GtkApplicationWindow* window, bool in_toolbar) {
  // Storing null removes the key, so its presence alone is the flag.
  g_object_set_data(G_OBJECT(window), kMenuInToolbar, in_toolbar ? GINT_TO_POINTER(1) : nullptr);
  place_menu_bar(window, full_screen(GTK_WIDGET(window)));
}

}  // namespace tessary::gtk
