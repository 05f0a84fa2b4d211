#pragma once
// The gate every page call passes: a name the shell knows, a grant for the calling window and
// document, then the command table. Refusals are answered, never logged.
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/bridge.h"

namespace tessary::lib {

std::string no_such_command(std::string_view command);
std::string not_allowed(std::string_view command);

void deliver(platform::App& app, platform::Invocation invocation);

}  // namespace tessary::lib
