#include "platform/gtk/gtk.bridge.h"

#include <atomic>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "support/json_text.h"

namespace tessary::gtk {
namespace {

constexpr const char* kHandler = "tessaryBridge";
constexpr const char* kWorld = "tessary-bridge";

// The page's side. Calls and answers travel as JSON text in DOM events, which both worlds see.
constexpr const char* kPageScript = R"JS((() => {
  if (window.__tessaryBridge) return;
  const pending = new Map();
  let next = 0;
  document.addEventListener('tessary-bridge:answer', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(new Error(answer.error));
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++next;
    let detail;
    try {
      detail = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      reject(new Error('arguments are not JSON: ' + error.message));
      return;
    }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('tessary-bridge:call', { detail }));
  });
  Object.defineProperty(window, '__tessaryBridge', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// The isolated world's side: the only code that can reach the message handler. It reads the
// document's URL itself, so no page can claim another's. A window's top document also learns its
// window's label from the shell (name_bridge_window) and holds calls until then: a pop-up that
// WebKit runs on its opener's content manager still speaks as itself. A frame takes its top
// document's label when it can read it; a cross-origin one is judged by the content manager's.
constexpr const char* kRelayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.tessaryBridge;
  const answer = (text) => document.dispatchEvent(
      new CustomEvent('tessary-bridge:answer', { detail: text }));
  const isTop = window.top === window;
  let label = isTop ? globalThis.__tessaryBridgeLabel : undefined;
  const waiting = [];
  const post = (call) => {
    let windowLabel = label;
    if (!isTop) {
      try { windowLabel = window.top.__tessaryBridgeLabel; } catch (_) { windowLabel = undefined; }
    }
    const message = JSON.stringify({
      id: call.id, command: String(call.command), args: call.args, url: location.href,
      window: typeof windowLabel === 'string' ? windowLabel : null });
    handler.postMessage(message).then(
        (reply) => answer(reply),
        (error) => answer(JSON.stringify({ id: call.id, ok: false, error: String(error) })));
  };
  if (isTop) {
    globalThis.__tessaryBridgeName = (name) => {
      label = name;
      globalThis.__tessaryBridgeLabel = name;
      waiting.splice(0).forEach(post);
    };
  }
  document.addEventListener('tessary-bridge:call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try { call = JSON.parse(event.detail); } catch (_) { return; }
    if (typeof call.id !== 'number') return;
    if (isTop && typeof label !== 'string') waiting.push(call);
    else post(call);
  });
})();)JS";

// Answers one message exactly once, on the UI thread, whatever thread resolves it.
class ScriptResponder final : public platform::Responder {
 public:
  ScriptResponder(WebKitScriptMessageReply* reply, double id)
      : reply_(webkit_script_message_reply_ref(reply)), id_(id) {}

  ~ScriptResponder() override {
    if (!answered_.exchange(true)) send({{"ok", false}, {"error", "the shell gave no answer"}});
    post_to_ui([reply = reply_] { webkit_script_message_reply_unref(reply); });
  }

  void resolve(nlohmann::json value) override {
    if (!answered_.exchange(true)) send({{"ok", true}, {"value", std::move(value)}});
  }

  void reject(std::string message) override {
    if (!answered_.exchange(true)) send({{"ok", false}, {"error", std::move(message)}});
  }

 private:
  void send(nlohmann::json answer) {
    answer["id"] = id_;
    auto text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The reply stays referenced until the unref above, which is posted after this.
    post_to_ui([reply = reply_, text = std::move(text)] {
      g_object_ptr<JSCValue> value(jsc_value_new_string(answer_context(), text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    });
  }

  // Answers are plain strings; one context of the shell's own holds them until WebKit copies
  // them out. UI thread only.
  static JSCContext* answer_context() {
    static g_object_ptr<JSCContext> context(jsc_context_new());
    return context.get();
  }

  WebKitScriptMessageReply* reply_;
  double id_;
  std::atomic<bool> answered_{false};
};

struct HandlerData {
  std::string label;
  InvokeSink sink;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& handler = *static_cast<HandlerData*>(data);
  if (!jsc_value_is_string(value)) return FALSE;
  g_chars text(jsc_value_to_string(value));
  auto message = nlohmann::json::parse(text.get(), nullptr, false);
  if (!message.is_object() || !message["command"].is_string() || !message["url"].is_string())
    return FALSE;
  // The call id only pairs the answer with the page's promise; it grants nothing.
  // The label the shell gave the calling window's isolated world, which no page can reach.
  platform::Invocation invocation{
      .command = message["command"].get<std::string>(),
      .args = message.contains("args") ? message["args"] : nlohmann::json::object(),
      .window_label = message["window"].is_string() ? message["window"].get<std::string>() : handler.label,
      .page_url = message["url"].get<std::string>(),
      .responder = nullptr,
  };
  invocation.responder = std::make_shared<ScriptResponder>(
      reply, message["id"].is_number() ? message["id"].get<double>() : 0.0);
  handler.sink(std::move(invocation));
  return TRUE;
}

}  // namespace

void name_bridge_window(WebKitWebView* view, const std::string& label) {
  const std::string name = json_text::literal(label);
  const std::string script = "globalThis.__tessaryBridgeName ? globalThis.__tessaryBridgeName(" + name +
                             ") : (globalThis.__tessaryBridgeLabel = " + name + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

bool install_bridge(WebKitUserContentManager* content, const std::string& label, InvokeSink sink) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld))
    return false;
  auto data = std::make_unique<HandlerData>(HandlerData{label, std::move(sink)});
  g_signal_connect_data(content, "script-message-with-reply-received::tessaryBridge",
                        G_CALLBACK(on_message), data.release(),
                        [](gpointer d, GClosure*) { std::unique_ptr<HandlerData>(static_cast<HandlerData*>(d)); },
                        GConnectFlags{});
  auto add = [content](const char* source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add(kPageScript, nullptr);
  add(kRelayScript, kWorld);
  return true;
}

}  // namespace tessary::gtk
