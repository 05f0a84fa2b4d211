// Windows a page asks for (window.open, links with a target, modified clicks): built from the
// opener's new-window answer, related to its view, and shown once WebKit has given them the
// page's features, unless a frame rather than the top document asked.
#include <memory>

#include "platform/gtk/gtk.bridge.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"

namespace tessary::gtk {
namespace {

void opener_checked(GObject* object, GAsyncResult* result, gpointer data);

// Shows a window built for a page's request, unless a frame asked for it: then its policy has it
// (the question goes to the bridge's isolated world, where the page cannot answer in its place).
void show_unless_opened_by_frame(WebKitWebView* view, const SignalContext& context) {
  auto asked = std::make_unique<SignalContext>(context);
  webkit_web_view_evaluate_javascript(view, "window.opener !== null && window.opener !== window.opener.top", -1,
                                      kBridgeWorld, nullptr, nullptr, opener_checked, asked.release());
}

void opener_checked(GObject* object, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SignalContext> context(static_cast<SignalContext*>(data));
  GError* raw = nullptr;
  g_object_ptr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &raw));
  g_error_ptr error(raw);
  NativeWindow* window = context->shell->native(context->label);
  if (!window) return;
  // Unanswered (the page went away meanwhile): the window is not shown either.
  if (!value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get())) {
    // A copy: the handler closes the window, and with it the description that holds the handler.
    const auto handler = window->spec.on_opened_by_frame;
    handler();
  } else
    context->shell->show_requested(context->label);
}

}  // namespace

NativeWindow* GtkShell::open_requested_window(const std::string& opener, const std::string& uri,
                                              WebKitWebView* related) {
  NativeWindow* n = native(opener);
  if (!n || !n->spec.on_new_window) return nullptr;
  // WebKitGTK hands the page's features to the new view only after it exists: "ready-to-show"
  // applies them.
  auto answer = n->spec.on_new_window(uri, platform::NewWindowFeatures{});
  if (!answer.window) return nullptr;
  // Unrelated (a modified click on a link): the window loads the URL itself.
  if (!related) answer.window->url = uri;
  auto made = create_window(std::move(*answer.window), related);
  if (!made) {
    if (answer.on_failed) answer.on_failed(made.error());
    return nullptr;
  }
  return native((*made)->label());
}

void GtkShell::show_requested(const std::string& label) {
  NativeWindow* n = native(label);
  if (!n) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(n->view), &asked);
  if (asked.width > 0 && asked.height > 0) gtk_window_resize(n->window, asked.width, asked.height);
  if (asked.x > 0 || asked.y > 0) gtk_window_move(n->window, asked.x, asked.y);
  if (n->spec.visible) gtk_widget_show(GTK_WIDGET(n->window));
}

void GtkShell::connect_new_window_signals(NativeWindow& native, SignalContext* context) {
  // window.open and links with a target of their own. Without a new-window handler nothing opens;
  // the popup policy decides when it is installed.
  g_signal_connect(native.view, "create", G_CALLBACK(+[](WebKitWebView* view, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
    auto* c = static_cast<SignalContext*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // window.open() without a URL asks for the initial blank document, which its opener may
    // write itself; nothing is loaded into it then.
    NativeWindow* made = c->shell->open_requested_window(c->label, uri && *uri ? uri : "about:blank", view);
    return made ? GTK_WIDGET(made->view) : nullptr;
  }), context);
  // A view built for a page's request shows once WebKit has given it the page's features.
  // A window asked for by a frame rather than by its opener's top document is the frame's, not
  // the page's: it is handed back to the window's policy before anything shows.
  g_signal_connect(native.view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    // A document written into the blank page by its opener never commits a load of its own.
    name_bridge_window(view, c->label);
    if (!n->spec.on_opened_by_frame) {
      c->shell->show_requested(c->label);
      return;
    }
    show_unless_opened_by_frame(view, *c);
  }), context);
}

}  // namespace tessary::gtk
