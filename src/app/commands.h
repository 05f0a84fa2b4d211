#pragma once
// The shell's command table: names, arguments, where each runs and which function handles it.
#include <string>
#include <string_view>

#include "app/core.h"
#include "bridge/arguments.h"
#include "inbox/inbox.h"
#include "platform/app.h"
#include "platform/bridge.h"

namespace tessary::app {

// A page call from the backend: through the bridge's gate (grants, then arguments) to the table.
void deliver(Core& core, platform::App& app, platform::Invocation invocation);

// Whether the table has a command of this name.
bool is_command(std::string_view name);

// Runs a call the grants allowed. False when the name is not one of the table's.
bool handle_command(Core& core, platform::App& app, platform::Invocation& invocation);

// The "fresh" items of desktop_inbox: an array of objects with string "id", "title" and "body".
bridge::Argument<std::vector<inbox::InboxItem>> read_inbox_items(const nlohmann::json& args,
                                                                 std::string_view name);

}  // namespace tessary::app
