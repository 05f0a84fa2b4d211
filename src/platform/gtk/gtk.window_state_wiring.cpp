// The window-state store and the windows whose state it keeps: what a window built again gets
// back, and what is recorded as it moves, resizes, shows, hides and zooms.
#include <algorithm>
#include <optional>

#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"
#include "platform/gtk/gtk.window_state.h"

namespace tessary::gtk {
namespace {

SavedWindowState current_state(GtkWindow* window, const std::optional<SavedWindowState>& before) {
  SavedWindowState state = before.value_or(SavedWindowState{});
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  // A hidden window keeps what it had when last shown: once unmapped, the window manager drops
  // its maximized and full-screen states, which would otherwise come back unmaximized.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return state;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  // The normal geometry is kept while maximized or full screen, so un-maximizing after a
  // restart returns to it.
  if (!state.maximized && !state.fullscreen) {
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &state.width, &state.height);
  }
  return state;
}

}  // namespace

bool GtkShell::keeps_state(const std::string& label) const {
  return std::ranges::find(state_deny_list_, label) == state_deny_list_.end();
}

void GtkShell::restore_state(NativeWindow& n) {
  auto saved = state_.adopt(n.label);
  if (!saved) return;
  gtk_window_set_default_size(n.window, saved->width, saved->height);
  gtk_window_move(n.window, saved->x, saved->y);
  if (saved->maximized) gtk_window_maximize(n.window);
  if (saved->fullscreen) gtk_window_fullscreen(n.window);
  webkit_web_view_set_zoom_level(n.view, saved->zoom);
  // Visibility is never restored: a window created hidden (the login launch) stays
  // hidden, and one created shown is shown even when it was saved hidden, since a launch
  // that shows nothing looks like a crash.
}

void GtkShell::remember_zoom(const std::string& label, double level) {
  if (!keeps_state(label)) return;
  NativeWindow* n = native(label);
  if (!n) return;
  auto state = state_.saved(label).value_or(current_state(n->window, std::nullopt));
  if (state.zoom == level) return;
  state.zoom = level;
  state_.update(label, state);
}

void GtkShell::connect_state_signals(NativeWindow& native, SignalContext* context) {
  struct Handlers {
    static void track(GtkWidget* widget, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      c->shell->state_.update(c->label, current_state(GTK_WINDOW(widget), c->shell->state_.saved(c->label)));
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
