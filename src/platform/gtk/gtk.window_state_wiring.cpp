// The window-state store and the windows whose state it keeps: the backend observes a window,
// applies what the core's rules give back and stores what they keep.
#include <algorithm>
#include <climits>
#include <optional>

#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"
#include "platform/gtk/gtk.window_state.h"

namespace tessary::gtk {
namespace {

// GTK's own units: what the store keeps, and what gtk_window_move and set_default_size take back.
platform::ObservedWindowState observe(GtkWindow* window) {
  platform::ObservedWindowState now;
  now.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  now.on_screen = gtk_widget_get_mapped(GTK_WIDGET(window));
  if (!now.on_screen) return now;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  now.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  now.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  gtk_window_get_position(window, &now.x, &now.y);
  gtk_window_get_size(window, &now.width, &now.height);
  return now;
}

// Gives a window the place, size and state it is to get back; `size` sets the size (the default
// size of a window not yet shown, or the size of one shown before).
void place(GtkWindow* window, const platform::RestoredWindowState& state, void (*size)(GtkWindow*, gint, gint)) {
  if (state.geometry) {
    size(window, state.geometry->width, state.geometry->height);
    gtk_window_move(window, state.geometry->x, state.geometry->y);
  }
  if (state.maximized) gtk_window_maximize(window);
  if (state.fullscreen) gtk_window_fullscreen(window);
}

// The work area of the monitor a place and size would be on (its middle), or of the nearest one.
platform::KeptGeometry work_area_at(GtkWindow* window, const platform::KeptGeometry& kept) {
  const auto middle = [](int start, int length) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(start) + length / 2, INT_MIN, INT_MAX));
  };
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window)),
                                                         middle(kept.x, kept.width), middle(kept.y, kept.height));
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

}  // namespace

bool GtkShell::keeps_state(const std::string& label) const {
  return keeping_.rules.restore && keeping_.rules.record &&
         std::ranges::find(keeping_.deny_list, label) == keeping_.deny_list.end();
}

void GtkShell::restore_state(NativeWindow& n) {
  auto saved = state_.adopt(n.label);
  if (!saved) return;
  platform::RestoredWindowState restored = keeping_.rules.restore(*saved);
  // Kept on another screen, or with a monitor since gone: fitted to the one it comes back on.
  if (restored.geometry && keeping_.rules.fit)
    restored.geometry = keeping_.rules.fit(*restored.geometry, work_area_at(n.window, *restored.geometry));
  // Not yet shown: the kept size is the window's first one.
  place(n.window, restored, gtk_window_set_default_size);
  if (restored.zoom) webkit_web_view_set_zoom_level(n.view, *restored.zoom);
}

void GtkShell::return_to_kept_place(NativeWindow& n) {
  // Mapped again, a window would be placed by the window manager as a new one: GTK forgets its
  // place when it is unmapped. A window never on screen got its kept state when it was built.
  if (n.times_shown == 0 || gtk_widget_get_visible(GTK_WIDGET(n.window))) return;
  if (!keeps_state(n.label) || !keeping_.rules.show_again) return;
  const auto kept = state_.saved(n.label);
  if (!kept) return;
  place(n.window, keeping_.rules.show_again(*kept), gtk_window_resize);
}

void GtkShell::remember_zoom(const std::string& label, double level) {
  if (!keeps_state(label)) return;
  NativeWindow* n = native(label);
  if (!n) return;
  auto state = state_.saved(label).value_or(keeping_.rules.record(std::nullopt, observe(n->window)));
  if (state.zoom == level) return;
  state.zoom = level;
  state_.update(label, state);
}

void GtkShell::connect_state_signals(NativeWindow& native, SignalContext* context) {
  struct Handlers {
    static void track(GtkWidget* widget, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      auto& store = c->shell->state_;
      store.update(c->label, c->shell->keeping_.rules.record(store.saved(c->label), observe(GTK_WINDOW(widget))));
    }
    static gboolean track_event(GtkWidget* widget, GdkEvent*, gpointer data) {
      track(widget, data);
      return FALSE;
    }
  };
  g_signal_connect(native.window, "configure-event", G_CALLBACK(Handlers::track_event), context);
  g_signal_connect(native.window, "window-state-event", G_CALLBACK(Handlers::track_event), context);
  g_signal_connect(native.window, "show", G_CALLBACK(Handlers::track), context);
  g_signal_connect(native.window, "hide", G_CALLBACK(Handlers::track), context);
}

}  // namespace tessary::gtk
