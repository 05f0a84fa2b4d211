#pragma once
// The log sink: one logger per target, Info and above, to standard error and to a rotating file
// under the XDG state directory. A line carries time, level, target and message. The sink's
// library (spdlog) stays out of this header, which nearly every file includes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace tessary::log {

enum class Target { Root, Connect, Popups, Chrome, Diagnostics, Inbox, Update, Links, Downloads };

std::string_view target_name(Target target);

// Sets up the sinks once; later calls do nothing. Without a usable state directory the file
// sink is left out and standard error still works.
void init();

// The directory the rotating log file lives in: "$XDG_STATE_HOME/tessary/logs"; nothing when
// the account has no home folder (xdg::state_home).
std::optional<std::filesystem::path> directory();

// Writes out whatever the sinks still hold; the process may end right after.
void flush();

enum class Level { Info, Warn, Error };

// Formats with fmt's syntax ("{}") and hands the line to the target's sinks.
class Logger {
 public:
  explicit Logger(Target target) : target_(target) {}

  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
  }

  void write(Level level, std::string_view message);
  Target target() const { return target_; }

 private:
  Target target_;
};

// The logger of a target. Usable before `init` (it then writes to standard error only).
Logger& get(Target target);

}  // namespace tessary::log
