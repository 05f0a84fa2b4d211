#include "platform/gtk/gtk.full_screen.h"

namespace tessary::gtk {

void hide_menu_bar_in_full_screen(GtkApplicationWindow* window) {
  g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer) {
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
      const bool full = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
      gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), !full);
    }
    return FALSE;
  }), nullptr);
}

}  // namespace tessary::gtk
