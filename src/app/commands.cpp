#include "app/commands.h"

#include <fmt/format.h>
#include <functional>
#include <map>

#include "bridge/arguments.h"
#include "bridge/gate.h"
#include "chrome/chrome.h"
#include "connect/connect.h"
#include "inbox/inbox.h"
#include "quick/quick.h"

namespace tessary::app {
namespace {

using platform::App;
using platform::Invocation;
using Responder = std::shared_ptr<platform::Responder>;
using bridge::Argument;
using bridge::read_bool;
using bridge::read_string;
using bridge::read_u32;
using inbox::InboxItem;

// Answers an argument error, or returns the value.
template <class T>
bool take(Argument<T>&& argument, const Responder& responder, T& out) {
  if (!argument) {
    responder->reject(std::move(argument.error().message));
    return false;
  }
  out = std::move(*argument);
  return true;
}

void connect_retry(Core& core, App& app, Invocation& call) {
  core.connect.connect(app);
  call.responder->resolve(nullptr);
}

void quick_hide(Core& core, App& app, Invocation& call) {
  core.quick.dismiss(app);
  call.responder->resolve(nullptr);
}

void quick_send(Core& core, App& app, Invocation& call) {
  std::string text;
  if (!take(read_string(call.args, "text"), call.responder, text)) return;
  core.quick.send(app, core.connect, text);
  call.responder->resolve(nullptr);
}

// Resolves whatever happened to the window: the chrome module logs its own failures.
void desktop_chrome(Core&, App& app, Invocation& call) {
  bool overlay = false;
  if (!take(read_bool(call.args, "overlay"), call.responder, overlay)) return;
  chrome::desktop_chrome(app, overlay);
  call.responder->resolve(nullptr);
}

// Window queries and banner requests wait on the UI thread and the session bus: off it.
void desktop_inbox(Core& core, App& app, Invocation& call) {
  // Read here, on the UI thread, where the Preferences window changes it.
  app.pool().spawn([&app, banners = core.settings.banners, call = std::move(call)] {
    std::uint32_t unread = 0;
    std::vector<InboxItem> fresh;
    if (!take(read_u32(call.args, "unread"), call.responder, unread)) return;
    if (!take(read_inbox_items(call.args, "fresh"), call.responder, fresh)) return;
    inbox::desktop_inbox(app, unread, fresh, banners);
    call.responder->resolve(nullptr);
  });
}

void window_start_dragging(Core&, App& app, Invocation& call) {
  // The window manager may refuse a drag (no button held any more): the page has nothing to undo.
  if (auto window = app.shell().window(call.window_label)) (void)window->start_dragging();
  call.responder->resolve(nullptr);
}

void window_toggle_maximize(Core&, App& app, Invocation& call) {
  // As with dragging: a refusal leaves the window as it was, which the page sees for itself.
  if (auto window = app.shell().window(call.window_label)) (void)window->toggle_maximize();
  call.responder->resolve(nullptr);
}

// Asking the notification server may wait on the session bus, so it runs off the UI thread.
void notification_permission_granted(Core&, App& app, Invocation& call) {
  app.pool().spawn([&app, responder = call.responder] {
    auto granted = app.notifications().permission_granted();
    responder->resolve(granted.value_or(false));
  });
}

const std::map<std::string_view, std::function<void(Core&, App&, Invocation&)>>& table() {
  static const std::map<std::string_view, std::function<void(Core&, App&, Invocation&)>> commands = {
      {"connect_retry", connect_retry},
      {"desktop_chrome", desktop_chrome},
      {"desktop_inbox", desktop_inbox},
      {"quick_hide", quick_hide},
      {"quick_send", quick_send},
      {"window_start_dragging", window_start_dragging},
      {"window_toggle_maximize", window_toggle_maximize},
      {"notification_permission_granted", notification_permission_granted},
  };
  return commands;
}

}  // namespace

bool is_command(std::string_view name) { return table().contains(name); }

Argument<std::vector<InboxItem>> read_inbox_items(const nlohmann::json& args, std::string_view name) {
  auto value = bridge::read_member(args, name);
  if (!value) return std::unexpected(value.error());
  constexpr std::string_view kExpected = "an array of items with string \"id\", \"title\" and \"body\"";
  if (!(*value)->is_array()) return bridge::wrong_type(name, kExpected);
  std::vector<InboxItem> items;
  for (const auto& entry : **value) {
    auto id = read_string(entry, "id");
    auto title = read_string(entry, "title");
    auto body = read_string(entry, "body");
    if (!id || !title || !body) return bridge::wrong_type(name, kExpected);
    items.push_back({std::move(*id), std::move(*title), std::move(*body)});
  }
  return items;
}

void deliver(Core& core, platform::App& app, platform::Invocation invocation) {
  bridge::deliver(*core.grants.all(), std::move(invocation),
                  {.has = is_command,
                   .run = [&core, &app](platform::Invocation& call) {
                     return handle_command(core, app, call);
                   }});
}

bool handle_command(Core& core, App& app, Invocation& invocation) {
  const auto found = table().find(invocation.command);
  if (found == table().end()) return false;
  found->second(core, app, invocation);
  return true;
}

}  // namespace tessary::app
