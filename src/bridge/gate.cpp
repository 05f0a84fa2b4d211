/*
 * Takes a page call through lookup and permission, then decoding, then dispatch, and a failure at
 * one step rejects the call there. An unknown command and an ungranted one get the same text, so a
 * page cannot tell them apart. When the call brings a decoder, dispatch runs in its callback,
 * which owns the table and the invocation; otherwise it follows at once.
 */
#include "bridge/gate.h"

#include <fmt/format.h>

#include "bridge/capability_check.h"

namespace tessary::bridge {
namespace {

void dispatch(const CommandTable& table, platform::Invocation& invocation) {
  // Only table commands are ever granted, so a granted name is always one the table handles.
  auto responder = invocation.responder;
  // Copied first, since the table gets the invocation as mutable and may move strings out of it
  // before returning false.
  const std::string command = invocation.command;
  if (!table.run(invocation)) responder->reject(not_allowed(command));
}

}  // namespace

std::string not_allowed(std::string_view command) {
  return fmt::format("command {} is not allowed here", command);
}

std::string invalid_arguments(std::string_view reason) {
  return fmt::format("invalid arguments: {}", reason);
}

void deliver(const std::vector<platform::Capability>& grants, platform::Invocation invocation,
             CommandTable table) {
  // This only views the invocation's strings, so it must not be used once the invocation moves
  // into the callback below.
  const CallingPage page{.url = invocation.page_url,
                         .origin = invocation.page_origin,
                         .top_level = invocation.top_level};
  if (!table.has(invocation.command) ||
      !permitted(grants, invocation.command, invocation.window_label, page)) {
    invocation.responder->reject(not_allowed(invocation.command));
    return;
  }
  if (!invocation.decode_args) {
    dispatch(table, invocation);
    return;
  }
  auto decode = std::move(invocation.decode_args);
  invocation.decode_args = nullptr;
  decode([table = std::move(table), invocation = std::move(invocation)](
             platform::DecodedArguments args) mutable {
    if (!args) {
      invocation.responder->reject(invalid_arguments(args.error().message));
      return;
    }
    invocation.args = std::move(*args);
    dispatch(table, invocation);
  });
}

}  // namespace tessary::bridge
