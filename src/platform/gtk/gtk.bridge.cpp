#include "platform/gtk/gtk.bridge.h"

#include <atomic>
#include <expected>
#include <memory>

#include <fmt/format.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "platform/bridge_message.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "support/json_text.h"

namespace tessary::gtk {
namespace {

constexpr const char* kHandler = "tessaryBridge";
constexpr const char* kWorld = kBridgeWorld;
// Longer names are no command; longer URLs are no page the shell grants anything.
constexpr std::size_t kMaxNameChars = 256;
constexpr std::size_t kMaxUrlChars = 64 * 1024;
// Arguments up to this size are decoded in place; larger ones on a worker thread.
constexpr std::size_t kInlineDecodeBytes = 64 * 1024;

// The page's side. A call travels as one string in a DOM event, which both worlds see:
// "<id>\n<command as a JSON string>\n<arguments as JSON text>".
constexpr const char* kPageScript = R"JS((() => {
  if (window.__tessaryBridge) return;
  const pending = new Map();
  let next = 0;
  const onAnswer = (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (_) { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value === undefined ? null : answer.value);
    else call.reject(new Error(answer.error));
  };
  const invoke = (command, args) => new Promise((resolve, reject) => {
    // document.open() removes the page's listeners: the answer's is added again (adding the same
    // listener twice is a no-op).
    document.addEventListener('tessary-bridge:answer', onAnswer);
    const id = ++next;
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      reject(new Error('arguments are not JSON: ' + error.message));
      return;
    }
    pending.set(id, { resolve, reject });
    // The relay takes a call by cancelling its event. A document rewritten with document.open()
    // has lost the relay's listener (and this one's for the answer): its call fails at once.
    const taken = !document.dispatchEvent(new CustomEvent('tessary-bridge:call', { cancelable: true,
      detail: id + '\n' + JSON.stringify(String(command)) + '\n' + (text === undefined ? 'null' : text) }));
    if (!taken) {
      pending.delete(id);
      reject(new Error('the shell cannot be reached from this document'));
    }
  });
  Object.defineProperty(window, '__tessaryBridge', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// The isolated world's side: the only code that can reach the message handler. It reads the
// document's URL, its actual origin ("null" in a sandboxed frame, whatever the URL) and whether
// it is the top-level document itself, so no page can claim another's. It measures the call
// without parsing it, and sends arguments over the limit no further than their size. A window's
// top document also learns its window's label from the shell (name_bridge_window) and holds
// calls until then: a pop-up that WebKit runs on its opener's content manager still speaks as
// itself. A frame takes its top document's label when it can read it; one that cannot (another
// origin than its top document's) sends an empty label, which no row grants anything: the content
// manager's label would be the opener's for a frame inside a pop-up.
constexpr const char* kRelayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.tessaryBridge;
  const answer = (id, reply) => document.dispatchEvent(new CustomEvent('tessary-bridge:answer', {
    detail: typeof reply === 'string' && reply.startsWith('{"')
        ? '{"id":' + id + ',' + reply.slice(1)
        : JSON.stringify({ id, ok: false, error: String(reply) }) }));
  const isTop = window.top === window;
  let label = isTop ? globalThis.__tessaryBridgeLabel : undefined;
  const waiting = [];
  const post = (text) => {
    const first = text.indexOf('\n');
    if (first < 1 || first > 16) return;
    const id = Number(text.slice(0, first));
    if (!Number.isSafeInteger(id)) return;
    let second = text.indexOf('\n', first + 1);
    let command = '';
    try { command = String(JSON.parse(text.slice(first + 1, second < 0 ? undefined : second))); } catch (_) {}
    if (second < 0) second = text.length;
    // A name cut in half by slice() would be lost on the way: it becomes a name no row grants.
    command = command.slice(0, @NAME@).toWellFormed();
    const size = text.length - second - 1;
    const url = location.href.length > @URL@ ? '' : location.href;
    let windowLabel = label;
    if (!isTop) {
      try { windowLabel = window.top.__tessaryBridgeLabel; } catch (_) { windowLabel = undefined; }
      if (typeof windowLabel !== 'string') windowLabel = '';
    }
    const head = JSON.stringify({ command, url, origin: String(self.origin), top: isTop, size,
                                  window: typeof windowLabel === 'string' ? windowLabel : null });
    // A small call travels as one string, the head's line first; a large one keeps its arguments
    // apart, for the shell to read only once the call is allowed.
    const message = size > @LIMIT@ ? { head }
        : size > @INLINE@ ? { head, args: text.slice(second + 1) }
        : head + '\n' + text.slice(second + 1);
    handler.postMessage(message).then((reply) => answer(id, reply), (error) => answer(id, error));
  };
  if (isTop) {
    globalThis.__tessaryBridgeName = (name) => {
      label = name;
      globalThis.__tessaryBridgeLabel = name;
      waiting.splice(0).forEach(post);
    };
  }
  document.addEventListener('tessary-bridge:call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    event.preventDefault();
    if (isTop && typeof label !== 'string') waiting.push(text);
    else post(text);
  });
})();)JS";

// Answers one message exactly once, on the UI thread, whatever thread resolves it. An answer given
// on the UI thread (every synchronous command, every refusal) goes back at once: a trip through
// the main loop's queue costs about as much as WebKit's own message does. The reply is referenced
// and released on the UI thread only; an answer queued from another thread keeps the responder
// alive until it has been given.
//
// The answer is made in the JavaScript context the message arrived in, which the responder holds
// until it has answered. A context of the shell's own would be a second virtual machine with an
// atom string table of its own on the UI thread; strings of one released while the other's is
// current corrupt both (WebKit releases its shared context on a timer).
class ScriptResponder final : public platform::Responder,
                              public std::enable_shared_from_this<ScriptResponder> {
 public:
  ScriptResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~ScriptResponder() override {
    std::string unanswered;
    if (!answered_.exchange(true)) unanswered = text_of({{"ok", false}, {"error", "the shell gave no answer"}});
    auto finish = [reply = reply_, context = context_, unanswered = std::move(unanswered)] {
      if (!unanswered.empty()) give(reply, context, unanswered);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (on_ui_thread())
      finish();
    else
      post_to_ui(std::move(finish));
  }

  void resolve(nlohmann::json value) override {
    if (!answered_.exchange(true)) send(text_of({{"ok", true}, {"value", std::move(value)}}));
  }

  void reject(std::string message) override {
    if (!answered_.exchange(true)) send(text_of({{"ok", false}, {"error", std::move(message)}}));
  }

 private:
  static std::string text_of(const nlohmann::json& answer) {
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  void send(std::string text) {
    if (on_ui_thread())
      give(reply_, context_, text);
    else
      post_to_ui([self = shared_from_this(), text = std::move(text)] { give(self->reply_, self->context_, text); });
  }

  // UI thread.
  static void give(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
    g_object_ptr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;  // referenced; released on the UI thread with the reply
  std::atomic<bool> answered_{false};
};

struct HandlerData {
  std::string label;
  InvokeSink sink;
};

// Decodes on a GLib worker thread and continues on the UI thread's main context.
void parse_off_ui(std::string text, platform::ArgumentsReady then) {
  struct Job {
    std::string text;
    platform::DecodedArguments result;
    platform::ArgumentsReady then;
  };
  auto job = std::make_unique<Job>(Job{std::move(text), {}, std::move(then)});
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
    auto* done = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    done->then(std::move(done->result));
  }, nullptr);
  g_task_set_task_data(task, job.release(), [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    auto* running_job = static_cast<Job*>(data);
    running_job->result = platform::parse_arguments(running_job->text);
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

std::string utf8(JSCValue* value) {
  g_chars text(jsc_value_to_string(value));
  return text ? text.get() : "";
}

// What the relay sent: a small call as one string, its head's line and then its arguments; a
// large one as an object whose arguments are read only once the call has been allowed.
struct Message {
  std::optional<platform::CallHead> head;
  std::optional<std::string> inline_args;
  std::shared_ptr<JSCValue> args;  // released on the UI thread, where the invocation is consumed
};

Message read_message(JSCValue* message) {
  Message read;
  if (jsc_value_is_string(message)) {
    std::string text = utf8(message);
    const auto newline = text.find('\n');
    if (newline == std::string::npos) return read;
    read.head = platform::parse_call_head(std::string_view(text).substr(0, newline));
    read.inline_args = text.substr(newline + 1);
    return read;
  }
  if (!jsc_value_is_object(message)) return read;
  g_object_ptr<JSCValue> head(jsc_value_object_get_property(message, "head"));
  if (!head || !jsc_value_is_string(head.get())) return read;
  read.head = platform::parse_call_head(utf8(head.get()));
  // JavaScriptCore values are the UI thread's: an invocation finished on a worker thread lets go
  // of its arguments there.
  read.args.reset(jsc_value_object_get_property(message, "args"), [](JSCValue* value) {
    if (!value) return;
    if (on_ui_thread())
      g_object_unref(value);
    else
      post_to_ui([value] { g_object_unref(value); });
  });
  return read;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& handler = *static_cast<HandlerData*>(data);
  auto responder = std::make_shared<ScriptResponder>(reply, jsc_value_get_context(message));
  auto [head, inline_args, args] = read_message(message);
  if (!head) {
    responder->reject("the shell could not read this call");
    return TRUE;
  }
  const auto size = head->size;
  platform::Invocation invocation{
      .command = std::move(head->command),
      .args = nullptr,
      // The label the shell gave the calling window's isolated world, which no page can reach.
      .window_label = head->window ? std::move(*head->window) : handler.label,
      .page_url = std::move(head->url),
      .page_origin = std::move(head->origin),
      .top_level = head->top_level,
      .responder = std::move(responder),
      .decode_args = [args, inline_args = std::move(inline_args), size](platform::ArgumentsReady then) {
        if (size > kMaxCallChars) {
          then(platform::fail(platform::ErrorKind::Invalid,
                              fmt::format("the call is {} characters long, over the limit of {}", size,
                                          kMaxCallChars)));
          return;
        }
        if (!inline_args && (!args || !jsc_value_is_string(args.get()))) {
          then(platform::fail(platform::ErrorKind::Invalid, "not JSON text"));
          return;
        }
        // Characters the relay counted may be up to three bytes each.
        std::string text = inline_args ? *inline_args : utf8(args.get());
        if (text.size() <= kInlineDecodeBytes) then(platform::parse_arguments(text));
        else parse_off_ui(std::move(text), std::move(then));
      },
  };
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
  std::string relay = kRelayScript;
  for (const auto& [mark, value] : {std::pair{"@NAME@", kMaxNameChars}, std::pair{"@URL@", kMaxUrlChars},
                                    std::pair{"@LIMIT@", kMaxCallChars}, std::pair{"@INLINE@", kInlineDecodeBytes}})
    relay.replace(relay.find(mark), std::string_view(mark).size(), std::to_string(value));
  add(kPageScript, nullptr);
  add(relay.c_str(), kWorld);
  return true;
}

}  // namespace tessary::gtk
