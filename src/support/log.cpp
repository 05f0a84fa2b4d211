/*
 * Builds one spdlog logger per target on first use, so a line logged before `init` already reaches
 * standard error; `init` then adds one shared rotating file to every logger. A `Logger` holds just
 * its target: its text is formatted in the header, and `write` looks up the spdlog logger by the
 * target's number.
 */
#include "support/log.h"

#include <array>
#include <mutex>

#include "support/log_spdlog.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "support/xdg.h"

namespace tessary::log {
namespace {

// Indexed by the numeric value of `Target`, so the order here must match the enum's: Popups is 2
// and finds the third name.
constexpr std::array<std::string_view, 9> kTargetNames = {
    "tessary_desktop_lib",
    "tessary_desktop_lib::connect",
    "tessary_desktop_lib::popups",
    "tessary_desktop_lib::chrome",
    "tessary_desktop_lib::diagnostics",
    "tessary_desktop_lib::inbox",
    "tessary_desktop_lib::update",
    "tessary_desktop_lib::links",
    "tessary_desktop_lib::downloads",
};

constexpr std::size_t kFileSize = 1024 * 1024;
// Rotated files kept beside the current one, so the log takes up to about four files of 1 MiB.
constexpr std::size_t kFileCount = 3;
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] [%n] %v";

struct Loggers {
  std::once_flag once;
  std::vector<spdlog::sink_ptr> sinks;
  std::array<std::shared_ptr<spdlog::logger>, kTargetNames.size()> by_target;

  Loggers() {
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    sinks.back()->set_pattern(kPattern);
    for (std::size_t i = 0; i < kTargetNames.size(); ++i) {
      by_target[i] = std::make_shared<spdlog::logger>(std::string(kTargetNames[i]), sinks.begin(),
                                                      sinks.end());
      by_target[i]->set_level(spdlog::level::info);
      // Info is also the lowest level let through, so each line is flushed as it is written and a
      // crash loses little.
      by_target[i]->flush_on(spdlog::level::info);
    }
  }

  // Both failures are reported through the root logger, which works by now because the constructor
  // gave it the standard error sink. spdlog does not lock a logger's sink list, so this must run
  // before other threads log.
  void add_file_sink() {
    const auto folder = directory();
    if (!folder) {
      by_target[0]->warn("log file unavailable: the account has no home folder");
      return;
    }
    try {
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (*folder / "tessary.log").string(), kFileSize, kFileCount);
      file->set_pattern(kPattern);
      for (auto& logger : by_target) logger->sinks().push_back(file);
    } catch (const spdlog::spdlog_ex& error) {
      by_target[0]->warn("log file unavailable: {}", error.what());
    }
  }
};

Loggers& loggers() {
  static Loggers instance;
  return instance;
}

}  // namespace

std::string_view target_name(Target target) { return kTargetNames[static_cast<std::size_t>(target)]; }

std::optional<std::filesystem::path> directory() {
  auto state = xdg::app_state_dir();
  if (!state) return std::nullopt;
  return *state / "logs";
}

void init() {
  auto& all = loggers();
  std::call_once(all.once, [&] { all.add_file_sink(); });
}

void flush() {
  for (auto& logger : loggers().by_target) logger->flush();
}

spdlog::logger& native(Target target) { return *loggers().by_target[static_cast<std::size_t>(target)]; }

void Logger::write(Level level, std::string_view message) {
  constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::info, spdlog::level::warn,
                                                   spdlog::level::err};
  // Without further arguments spdlog takes the message as plain text, so braces in an already
  // formatted line are not read as placeholders.
  native(target_).log(kLevels[static_cast<int>(level)], message);
}

Logger& get(Target target) {
  // `Logger` has no default constructor, so the index sequence 0 to 8 builds the array in place,
  // one element per target.
  static std::array<Logger, kTargetNames.size()> instances = [] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Logger, kTargetNames.size()>{Logger(static_cast<Target>(I))...};
    }(std::make_index_sequence<kTargetNames.size()>());
  }();
  return instances[static_cast<std::size_t>(target)];
}

}  // namespace tessary::log
