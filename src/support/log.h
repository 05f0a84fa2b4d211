#pragma once
// The log sink: one logger per target, Info and above, to standard error and to a rotating file
// under the XDG state directory. A line carries time, level, target and message.
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace tessary::log {

enum class Target { Root, Connect, Popups, Chrome, Diagnostics, Inbox, Update, Links };

std::string_view target_name(Target target);

// Sets up the sinks once; later calls do nothing. Without a usable state directory the file
// sink is left out and standard error still works.
void init();

// The directory the rotating log file lives in: "$XDG_STATE_HOME/tessary/logs".
std::filesystem::path directory();

// Writes out whatever the sinks still hold; the process may end right after.
void flush();

// The logger of a target. Usable before `init` (it then writes to standard error only).
spdlog::logger& get(Target target);

}  // namespace tessary::log
