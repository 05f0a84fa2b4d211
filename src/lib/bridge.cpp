#include "lib/bridge.h"

#include <fmt/format.h>

#include "config/config.h"
#include "lib/capability_check.h"
#include "lib/commands.h"

namespace tessary::lib {

std::string no_such_command(std::string_view command) {
  return fmt::format("no such command: {}", command);
}

std::string not_allowed(std::string_view command) {
  return fmt::format("command {} is not allowed here", command);
}

void deliver(platform::App& app, platform::Invocation invocation) {
  if (!is_command(invocation.command)) {
    invocation.responder->reject(no_such_command(invocation.command));
    return;
  }
  auto grants = config::capabilities();
  auto added = app.capabilities();
  grants.insert(grants.end(), added.begin(), added.end());
  if (!permitted(grants, invocation.command, invocation.window_label, invocation.page_url)) {
    invocation.responder->reject(not_allowed(invocation.command));
    return;
  }
  auto responder = invocation.responder;
  const std::string command = invocation.command;
  if (!handle_command(app, invocation)) responder->reject(no_such_command(command));
}

}  // namespace tessary::lib
