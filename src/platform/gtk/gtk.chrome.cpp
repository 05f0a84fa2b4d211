#include "platform/gtk/gtk.chrome.h"

#include "platform/gtk/gtk.css.h"
#include "platform/gtk/gtk.full_screen.h"
#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {
namespace {

constexpr const char* kToolbarCss =
    "headerbar.tessary-unified { background: transparent; background-image: none; border: none;"
    " box-shadow: none; }";

// The toolbar's empty area moves the window, and a double click maximizes it, as a title bar's.
gboolean on_toolbar_press(GtkWidget* area, GdkEventButton* event, gpointer) {
  auto* window = GTK_WINDOW(gtk_widget_get_toplevel(area));
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_2BUTTON_PRESS) {
    gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    return TRUE;
  }
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  gtk_window_begin_move_drag(window, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                             static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// The window's menu, for the toolbar to carry: the application's menu bar, in a window built with
// one (the main window).
GMenuModel* window_menu(const NativeWindow& window) {
  if (!window.spec.menu_bar || !GTK_IS_APPLICATION_WINDOW(window.window)) return nullptr;
  GtkApplication* application = gtk_window_get_application(window.window);
  return application ? gtk_application_get_menubar(application) : nullptr;
}

GtkWidget* make_toolbar(GMenuModel* menu) {
  GtkWidget* bar = gtk_header_bar_new();
  // The menu in the toolbar's row, at its start, where the title bar's menu would be; the window
  // controls at its end.
  if (menu) gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), gtk_menu_bar_new_from_model(menu));
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,maximize,close");
  // No title text: the window keeps its name for the window manager, the page shows its own.
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_label_new(nullptr));
  style_with(bar, "tessary-unified", kToolbarCss);

  // A header bar has no input window of its own: the event box gives it one, kept below the
  // buttons so they still get their clicks.
  GtkWidget* area = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(area), FALSE);
  gtk_container_add(GTK_CONTAINER(area), bar);
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_widget_set_halign(area, GTK_ALIGN_FILL);
  gtk_widget_set_name(area, "tessary-unified-toolbar");
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_toolbar_press), nullptr);
  gtk_widget_show_all(area);
  return area;
}

}  // namespace

platform::Result<> apply_title_bar_style(NativeWindow& window, platform::TitleBarStyle style) {
  // Changing the decorations of a mapped window is a hint to the window manager, which keeps the
  // client area's size; the window stays realized and the page keeps running.
  gtk_window_set_decorated(window.window, style == platform::TitleBarStyle::Visible);
  return {};
}

platform::Result<> apply_unified_toolbar(NativeWindow& window, bool installed) {
  if (!window.overlay) return platform::fail("the window has no place for a toolbar");
  auto* with_menu_bar = GTK_IS_APPLICATION_WINDOW(window.window) ? GTK_APPLICATION_WINDOW(window.window) : nullptr;
  if (window.toolbar) {
    gtk_widget_destroy(window.toolbar);
    window.toolbar = nullptr;
    if (with_menu_bar) set_menu_in_toolbar(with_menu_bar, false);
  }
  if (!installed) return {};
  GMenuModel* menu = window_menu(window);
  window.toolbar = make_toolbar(menu);
  gtk_overlay_add_overlay(window.overlay, window.toolbar);
  if (menu && with_menu_bar) set_menu_in_toolbar(with_menu_bar, true);
  return {};
}

}  // namespace tessary::gtk
