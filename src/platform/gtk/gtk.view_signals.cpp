// What the page in a window's view does, to the window's handlers: loads, its history, its title,
// zoom gestures, the end of its web process, its own window.close(), its context menu.
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gtk.bridge.h"
#include "platform/gtk/gtk.context_menu.h"
#include "platform/gtk/gtk.history.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

std::string termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by the shell";
  }
  return "ended";
}

// Asks the page of a view for a value: WebKit answers with an error, and starts nothing, for a
// view whose web process has gone. Without the termination signal, the window's handler then
// takes it as an end.
void check_web_process(NativeWindow& window) {
  // The view's own context goes with the call: WebKit holds the view, and so the context, until
  // it answers, and nothing is left to free if it never does (the shell quitting meanwhile).
  SignalContext* context = context_of(G_OBJECT(window.view));
  if (!context) return;
  webkit_web_view_evaluate_javascript(
      window.view, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<SignalContext*>(data);
        GError* raw_error = nullptr;
        g_object_ptr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error));
        const g_error_ptr error(raw_error);
        if (!error) return;
        NativeWindow* n = c->shell->native(c->label);
        if (!n || n->view != WEBKIT_WEB_VIEW(source) || std::exchange(n->web_process_gone, true)) return;
        // A window that runs in another's web process (the quick panel in the main window's)
        // found the process gone for both. The host may show nothing of it: its first load can
        // still be a request WebKit had not passed on, whose reset changes no address, and a
        // value asked of such a view starts a new, empty process instead of failing.
        const std::optional<std::string> host_label =
            n->shares_process ? n->spec.shares_process_with : std::nullopt;
        const auto ended = [](NativeWindow& gone) {
          if (gone.spec.on_web_process_ended) gone.spec.on_web_process_ended("ended without a reason given");
        };
        ended(*n);
        // Looked up only now: the handler may have rebuilt windows.
        NativeWindow* host = host_label ? c->shell->native(*host_label) : nullptr;
        if (host && !std::exchange(host->web_process_gone, true)) ended(*host);
      },
      context);
}

// Once this turn is over (the termination signal, when WebKit gives one, comes in it), looks
// whether the view's web process is still there, unless its end was handled already: each end is
// handled once, whatever else the reset or the shell's recovery changes in the view meanwhile.
void look_for_unreported_end(GtkShell& shell, NativeWindow& window) {
  if (std::exchange(window.process_end_check, true)) return;
  post_to_ui([shell = &shell, label = window.label] {
    NativeWindow* n = shell->native(label);
    if (!n) return;
    n->process_end_check = false;
    if (!n->web_process_gone) check_web_process(*n);
  });
}

}  // namespace

void GtkShell::connect_view_signals(NativeWindow& native) {
  auto* context = context_for(this, native.label, G_OBJECT(native.view));
  g_signal_connect(native.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (event == WEBKIT_LOAD_COMMITTED) {
      name_bridge_window(view, c->label);
      // A related view runs on its opener's content manager (see make_view): its own scripts
      // are run here instead, as early as the shell learns of the new document.
      if (n && (n->related || n->shares_process))
        for (const auto& source : n->spec.document_start_scripts)
          webkit_web_view_evaluate_javascript(view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // A load under way runs in a web process again.
    if (n && event == WEBKIT_LOAD_STARTED) n->web_process_gone = false;
    if (!n || !n->spec.on_page_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) n->spec.on_page_load(platform::PageLoadEvent::Started, uri ? uri : "");
    if (event == WEBKIT_LOAD_COMMITTED) n->spec.on_page_load(platform::PageLoadEvent::Committed, uri ? uri : "");
    // A load that another one cancelled (a reload over a navigation under way) still ends with
    // FINISHED, while the view already loads its successor: that end is no page, the
    // successor's will be. Only a cancelled load's end is passed over: the view may still call
    // itself loading at the end of a load that did finish.
    if (event == WEBKIT_LOAD_FINISHED) {
      const bool superseded = n->load_cancelled && webkit_web_view_is_loading(view);
      n->load_cancelled = false;
      if (!superseded) n->spec.on_page_load(platform::PageLoadEvent::Finished, uri ? uri : "");
    }
  }), context);
  // WebKit reports a cancelled load as failed (then FINISHED); the error page is its own.
  g_signal_connect(native.view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) -> gboolean {
                     auto* c = static_cast<SignalContext*>(data);
                     if (NativeWindow* n = c->shell->native(c->label))
                       n->load_cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
                     return FALSE;
                   }), context);
  g_signal_connect(native.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    const char* title = webkit_web_view_get_title(view);
    if (n && n->spec.on_title_changed) n->spec.on_title_changed(title ? title : "");
  }), context);
  // The list changes with every step: a new page, Back, Forward, a page's own pushState.
  g_signal_connect(webkit_web_view_get_back_forward_list(native.view), "changed",
                   G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer data) {
                     auto* c = static_cast<SignalContext*>(data);
                     NativeWindow* n = c->shell->native(c->label);
                     if (n && n->spec.on_history_changed) n->spec.on_history_changed(history_of(n->view));
                   }),
                   context);
  connect_navigation_signals(native, context);
  connect_new_window_signals(native, context);
  // Control+scroll zooms, as in a browser; the core decides the step.
  g_signal_connect(native.view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer data) -> gboolean {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n || !n->spec.on_zoom_gesture) return FALSE;
    double dx = 0;
    double dy = 0;
    const bool smooth = gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    const bool up = smooth ? dy < 0 : event->direction == GDK_SCROLL_UP;
    const bool down = smooth ? dy > 0 : event->direction == GDK_SCROLL_DOWN;
    if (up) n->spec.on_zoom_gesture(platform::ZoomGesture::In);
    if (down) n->spec.on_zoom_gesture(platform::ZoomGesture::Out);
    return TRUE;
  }), context);
  g_signal_connect(native.view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    c->shell->remember_zoom(c->label, webkit_web_view_get_zoom_level(view));
  }), context);
  // What follows is the window's handler's to decide (load the page again, reconnect).
  g_signal_connect(native.view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*,
                                                                         WebKitWebProcessTerminationReason reason,
                                                                         gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    n->web_process_gone = true;
    if (n->spec.on_web_process_ended) n->spec.on_web_process_ended(termination_reason(reason));
  }), context);
  // WebKit ends a web process for reasons it tells the view nothing of: the network process may
  // ask for it (a message it refused). It then reloads a view only once the view is shown, so a
  // main window started hidden would sit without its site, and with no badge or banner, until the
  // user opened it. What shows is the view's state being reset, in the same turn as the
  // termination signal when there is one: its address goes blank, that of a shown page and that
  // of a load under way alike. A refused navigation blanks it too, so the end is looked into
  // after that turn.
  g_signal_connect(native.view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    const char* uri = webkit_web_view_get_uri(view);
    const bool blank = !uri || !*uri;
    const bool went_blank = blank && n->had_uri;
    n->had_uri = !blank;
    if (went_blank) look_for_unreported_end(*c->shell, *n);
  }), context);
  route_context_menu(native.view, *this, native.label);
  // The page's own window.close().
  g_signal_connect(native.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    if (n->spec.on_close_requested)
      n->spec.on_close_requested();
    else
      gtk_window_close(n->window);
  }), context);
}

}  // namespace tessary::gtk
