/*
 * Takes a page's call from arrival to dispatch. A call whose command is known and granted goes
 * straight to the command table, or first through its decoder, whose callback stores the arguments
 * and then dispatches. Each refusal here goes out through the call's own responder.
 */
#include "lib/bridge.h"

#include <fmt/format.h>

#include "lib/capability_check.h"
#include "lib/commands.h"

namespace tessary::lib {
namespace {

void dispatch(Core& core, platform::App& app, platform::Invocation& invocation) {
  // Only table commands are ever granted, so a granted name is always one the table handles.
  auto responder = invocation.responder;
  // Copied before the call, like the responder: handle_command gets the invocation by mutable
  // reference and may move parts out, yet a refusal needs both.
  const std::string command = invocation.command;
  if (!handle_command(core, app, invocation)) responder->reject(not_allowed(command));
}

}  // namespace

std::string not_allowed(std::string_view command) {
  return fmt::format("command {} is not allowed here", command);
}

std::string invalid_arguments(std::string_view reason) {
  return fmt::format("invalid arguments: {}", reason);
}

void deliver(Core& core, platform::App& app, platform::Invocation invocation) {
  const auto grants = core.grants.all();
  const CallingPage page{.url = invocation.page_url,
                         .origin = invocation.page_origin,
                         .top_level = invocation.top_level};
  if (!is_command(invocation.command) ||
      !permitted(grants, invocation.command, invocation.window_label, page)) {
    invocation.responder->reject(not_allowed(invocation.command));
    return;
  }
  if (!invocation.decode_args) {
    dispatch(core, app, invocation);
    return;
  }
  // Taken out first because the callback below swallows the whole invocation, and the decoder must
  // not be moved away while it is being called.
  auto decode = std::move(invocation.decode_args);
  invocation.decode_args = nullptr;
  decode([&core, &app, invocation = std::move(invocation)](platform::DecodedArguments args) mutable {
    if (!args) {
      invocation.responder->reject(invalid_arguments(args.error()));
      return;
    }
    invocation.args = std::move(*args);
    dispatch(core, app, invocation);
  });
}

}  // namespace tessary::lib
