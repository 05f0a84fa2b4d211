#pragma once
// The gate every page call passes: a grant for the calling window and document, then the
// arguments, then the command table. The grant is judged first, so a refused page learns nothing
// about which commands exist and costs no decoding. Refusals are answered, never logged.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge.h"
#include "platform/capability.h"

namespace tessary::bridge {

std::string not_allowed(std::string_view command);
std::string invalid_arguments(std::string_view reason);

// The table the gate hands allowed calls to.
struct CommandTable {
  // Whether the table has a command of this name: only those can ever be granted.
  std::function<bool(std::string_view)> has;
  // Runs an allowed call whose arguments are decoded; false when the name is not the table's.
  std::function<bool(platform::Invocation&)> run;
};

// Judges the call against `grants`, decodes its arguments (on the backend's decoder, which may
// answer later) and runs it from `table`; every refusal is answered on the call's responder.
void deliver(const std::vector<platform::Capability>& grants, platform::Invocation invocation,
             CommandTable table);

}  // namespace tessary::bridge
