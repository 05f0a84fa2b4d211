// The reference for the bridge's round trip: the least a WebKitGTK program does to answer a page,
// a script message handler with reply that sends the message straight back, on the UI thread,
// in the page's own world. A window of MiniBrowser's default size shows the given URL.
//
//   bridge_echo <url>        the page calls window.webkit.messageHandlers.echo.postMessage(x)
//
// BRIDGE_ECHO_MODE adds one of the costs the shell's bridge has on top, to weigh it alone:
//   queued   the answer waits one turn of the main loop (as one handed over between threads)
//   relay    the page calls window.__echoRelay(x), which travels as text in a DOM event to a
//            script in a world of its own that posts it, and back the same way
#include <cstdlib>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kRelayWorld = "echo-relay";

// The page's side and the isolated world's side of the relay, as the shell's bridge has them.
constexpr const char* kPageScript = R"JS((() => {
  const pending = new Map();
  let next = 0;
  document.addEventListener('echo:answer', (event) => {
    const answer = JSON.parse(event.detail);
    const call = pending.get(answer.id);
    pending.delete(answer.id);
    call(answer.value);
  });
  window.__echoRelay = (args) => new Promise((resolve) => {
    const id = ++next;
    pending.set(id, resolve);
    document.dispatchEvent(new CustomEvent('echo:call', { detail: id + '\n' + JSON.stringify(args) }));
  });
})();)JS";

constexpr const char* kRelayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.echo;
  document.addEventListener('echo:call', (event) => {
    const text = event.detail;
    const newline = text.indexOf('\n');
    const id = Number(text.slice(0, newline));
    handler.postMessage(text.slice(newline + 1)).then((reply) => {
      document.dispatchEvent(new CustomEvent('echo:answer', { detail: '{"id":' + id + ',"value":' + reply + '}' }));
    });
  });
})();)JS";

struct Pending {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
};

gboolean echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer mode) {
  if (std::string_view(static_cast<const char*>(mode)) != "queued") {
    webkit_script_message_reply_return_value(reply, message);
    return TRUE;
  }
  auto pending = std::make_unique<Pending>(Pending{webkit_script_message_reply_ref(reply), JSC_VALUE(g_object_ref(message))});
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
    const std::unique_ptr<Pending> answer(static_cast<Pending*>(data));
    webkit_script_message_reply_return_value(answer->reply, answer->message);
    webkit_script_message_reply_unref(answer->reply);
    g_object_unref(answer->message);
    return G_SOURCE_REMOVE;
  }, pending.release(), nullptr);
  return TRUE;
}

void add_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: bridge_echo <url>\n");
    return 2;
  }
  const char* mode = std::getenv("BRIDGE_ECHO_MODE") ? std::getenv("BRIDGE_ECHO_MODE") : "bare";
  const bool relay = std::string_view(mode) == "relay";
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo",
                                                                         relay ? kRelayWorld : nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo),
                   const_cast<char*>(mode));
  if (relay) {
    add_script(content, kPageScript, nullptr);
    add_script(content, kRelayScript, kRelayWorld);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
