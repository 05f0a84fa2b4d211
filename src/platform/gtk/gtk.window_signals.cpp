// A window's own events, to the application's window-event handler: a close request, the focus
// gained and lost (a panel's loss asked again once a keyboard grab has settled), its showings, and
// its end, which takes it out of the shell.
#include <memory>

#include "platform/gtk/gtk.focus.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"
#include "platform/gtk/gtk.window.h"

namespace tessary::gtk {
namespace {

// How long a panel's focus loss under a keyboard grab waits before it is asked again.
constexpr guint kFocusSettleMs = 150;

// A panel's focus loss to be asked again, for the showing it happened in.
struct FocusCheck {
  SignalContext context;
  unsigned times_shown;
};

}  // namespace

void GtkShell::connect_window_signals(NativeWindow& native) {
  auto* context = context_for(this, native.label, G_OBJECT(native.window));
  struct Handlers {
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      platform::WindowEvent e{platform::WindowEvent::Kind::CloseRequested};
      GtkWindowHandle window(*c->shell, c->label);
      if (c->shell->hooks_.on_window_event) c->shell->hooks_.on_window_event(window, e);
      return e.close_prevented;
    }
    static void report_focus(SignalContext* c, bool in) {
      platform::WindowEvent e{in ? platform::WindowEvent::Kind::FocusGained : platform::WindowEvent::Kind::FocusLost};
      GtkWindowHandle window(*c->shell, c->label);
      if (c->shell->hooks_.on_window_event) c->shell->hooks_.on_window_event(window, e);
    }
    static gboolean focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      // Keyboard grabs (a global shortcut's, an input method's) report a focus loss while the
      // window manager still has this window active. A panel is dismissed on a real loss only:
      // asked again once the focus has settled.
      NativeWindow* n = c->shell->native(c->label);
      if (!event->in && n && n->spec.kind == platform::WindowKind::Panel &&
          active_x11_window() == x11_id(GTK_WINDOW(widget)) && x11_id(GTK_WINDOW(widget)) != 0) {
        auto later = std::make_unique<FocusCheck>(FocusCheck{*c, n->times_shown});
        g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusSettleMs, confirm_focus_lost, later.release(),
                           [](gpointer d) { std::unique_ptr<FocusCheck>(static_cast<FocusCheck*>(d)); });
        return FALSE;
      }
      report_focus(c, event->in);
      return FALSE;
    }
    static gboolean confirm_focus_lost(gpointer data) {
      auto* check = static_cast<FocusCheck*>(data);
      NativeWindow* n = check->context.shell->native(check->context.label);
      // Hidden and shown again since (the shortcut pressed twice in quick succession): the loss
      // was the earlier showing's.
      if (n && n->times_shown == check->times_shown && gtk_widget_get_visible(GTK_WIDGET(n->window)) &&
          active_x11_window() != x11_id(n->window))
        report_focus(&check->context, false);
      return G_SOURCE_REMOVE;
    }
    static void mapped(GtkWidget*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      if (NativeWindow* n = c->shell->native(c->label)) ++n->times_shown;
    }
    static void destroy(GtkWidget*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      c->shell->forget(c->label);
    }
  };
  g_signal_connect(native.window, "delete-event", G_CALLBACK(Handlers::delete_event), context);
  g_signal_connect(native.window, "focus-in-event", G_CALLBACK(Handlers::focus), context);
  g_signal_connect(native.window, "map", G_CALLBACK(Handlers::mapped), context);
  g_signal_connect(native.window, "focus-out-event", G_CALLBACK(Handlers::focus), context);
  g_signal_connect(native.window, "destroy", G_CALLBACK(Handlers::destroy), context);
  if (keeps_state(native.label)) connect_state_signals(native, context);
}

}  // namespace tessary::gtk
