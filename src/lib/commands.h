#pragma once
// The shell's command table: names, arguments, where each runs and which function handles it.
#include <string>
#include <string_view>

#include "lib/core.h"
#include "platform/app.h"
#include "platform/bridge.h"

namespace tessary::lib {

// Whether the table has a command of this name.
bool is_command(std::string_view name);

// Runs a call the grants allowed. False when the name is not one of the table's.
bool handle_command(Core& core, platform::App& app, platform::Invocation& invocation);

}  // namespace tessary::lib
