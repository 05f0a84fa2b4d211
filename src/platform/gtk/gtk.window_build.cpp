// Building a window from its description: the toplevel, its look, the view in an overlay, its
// first size and place, then its signals and first page.
#include <algorithm>
#include <utility>

#include "platform/gtk/gtk.full_screen.h"
#include "platform/gtk/gtk.panel.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

// Moves a window of `size` to the middle of `over` while that one is shown, kept inside the work
// area of the monitor `over` is on.
void centre_over(GtkWindow* window, GtkWindow* over, platform::Size size) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(over));
  if (!shown || !gtk_widget_get_visible(GTK_WIDGET(over))) return;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(over, &x, &y);
  gtk_window_get_size(over, &width, &height);
  int left = x + (width - size.width) / 2;
  int top = y + (height - size.height) / 2;
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(shown), shown), &area);
  left = std::max(area.x, std::min(left, area.x + area.width - size.width));
  top = std::max(area.y, std::min(top, area.y + area.height - size.height));
  gtk_window_move(window, left, top);
}

}  // namespace

platform::Result<platform::WindowPtr> GtkShell::create_window(platform::WindowSpec spec, WebKitWebView* related) {
  return run_on_ui([this, related, spec = std::move(spec)]() mutable -> platform::Result<platform::WindowPtr> {
    if (native(spec.label)) return platform::fail("a window labelled " + spec.label + " already exists");
    auto native_window = std::make_unique<NativeWindow>();
    NativeWindow& n = *native_window;
    n.label = spec.label;
    n.spec = std::move(spec);

    n.window = GTK_WINDOW(gtk_application_window_new(application_));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(n.window), n.spec.menu_bar);
    if (n.spec.menu_bar) hide_menu_bar_in_full_screen(GTK_APPLICATION_WINDOW(n.window));
    gtk_window_set_title(n.window, n.spec.title.c_str());
    gtk_window_set_resizable(n.window, n.spec.resizable);
    gtk_window_set_decorated(n.window, n.spec.decorations);
    gtk_window_set_keep_above(n.window, n.spec.always_on_top);
    if (n.spec.visible_on_all_workspaces) gtk_window_stick(n.window);
    if (n.spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(n.window));
      // Without a compositor an alpha visual shows its clear pixels black: the window stays opaque.
      GdkVisual* visual = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
      if (visual) gtk_widget_set_visual(GTK_WIDGET(n.window), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(n.window), TRUE);
    }
    if (n.spec.kind == platform::WindowKind::Panel) make_panel(n.window);
    if (n.spec.background_effect) draw_background_effect(n.window, *n.spec.background_effect);

    // The title always stays the window's name for the window manager and the task switcher.
    // Its text shows in the standard title bar; the overlay style (gtk.chrome.cpp) takes the
    // window manager's frame away and draws a header bar without text over the page.
    auto view = make_view(n, related);
    if (!view) {
      gtk_widget_destroy(GTK_WIDGET(n.window));
      return std::unexpected(view.error());
    }
    n.view = *view;
    n.related = related != nullptr;
    if (n.spec.min_inner_size)
      gtk_widget_set_size_request(GTK_WIDGET(n.view), n.spec.min_inner_size->width, n.spec.min_inner_size->height);
    // The view sits in an overlay from the start, so a toolbar over the page never reparents it.
    n.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(n.overlay), GTK_WIDGET(n.view));
    gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(n.overlay));
    gtk_widget_show(GTK_WIDGET(n.view));
    gtk_widget_show(GTK_WIDGET(n.overlay));
    gtk_window_set_default_size(n.window, n.spec.inner_size.width, n.spec.inner_size.height);
    // A window the user cannot resize takes its content's requested size, not the default one.
    if (!n.spec.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(n.view), n.spec.inner_size.width, n.spec.inner_size.height);
    if (n.spec.from_request) {
      if (auto size = n.spec.from_request->size) gtk_window_set_default_size(n.window, size->width, size->height);
      if (auto position = n.spec.from_request->position) gtk_window_move(n.window, position->x, position->y);
    }
    if (n.spec.centred_over) {
      const NativeWindow* over = native(*n.spec.centred_over);
      const auto size = n.spec.from_request && n.spec.from_request->size ? *n.spec.from_request->size
                                                                          : n.spec.inner_size;
      if (over) centre_over(n.window, over->window, size);
    }
    if (keeps_state(n.label)) restore_state(n);

    {
      std::lock_guard lock(mutex_);
      windows_[n.label] = std::move(native_window);
    }
    connect_view_signals(n);
    connect_window_signals(n);
    // A related view gets its page from WebKit and shows at "ready-to-show".
    if (related) return handle(n.label);
    webkit_web_view_load_uri(n.view, n.spec.url.c_str());
    // A panel answers its outer size before it is first shown, so it can be placed then.
    if (n.spec.kind == platform::WindowKind::Panel) gtk_widget_realize(GTK_WIDGET(n.window));
    if (n.spec.visible) gtk_widget_show(GTK_WIDGET(n.window));
    return handle(n.label);
  });
}

}  // namespace tessary::gtk
