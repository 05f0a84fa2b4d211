/*
 * Decides from the arguments alone whether the process prints something and ends, or goes on to
 * start. The whole list is searched once for each question, so the order of the checks, not of the
 * arguments, picks the answer. The refusal and the help answer share one usage text.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <span>
#include <string_view>

#include "app/version.h"
#include "config/names.h"
#include "main_window/main_window.h"

namespace tessary::app {
namespace {


bool is_one_of(const std::string& argument, std::span<const std::string_view> options) {
  return std::ranges::find(options, argument) != options.end();
}

// An option missing from this list is refused before the shell starts, so a new flag must be added
// here too.
bool is_known_option(const std::string& argument) {
  return argument == flags::kHidden || argument == flags::kQuick ||
         is_one_of(argument, flags::kHelp) || is_one_of(argument, flags::kVersion);
}

bool any_of(const std::vector<std::string>& arguments, std::span<const std::string_view> options) {
  return std::ranges::any_of(arguments, [&](const std::string& argument) { return is_one_of(argument, options); });
}

}  // namespace

std::string usage_text() {
  // Written by hand, separately from the flags constants: change both together.
  return "Usage: tessary [OPTION...] [tessary:LINK]\n"
         "\n"
         "Starts the Tessary desktop shell, or brings the running one's window forward.\n"
         "\n"
         "Options:\n"
         "  --hidden       start with the window hidden (the login item passes it)\n"
         "  --quick        show or hide the quick chat panel\n"
         "  -v, --version  print the version and exit\n"
         "  -h, --help     print this help and exit\n"
         "\n"
         "A tessary: link, such as tessary://chat/thread/42, opens that page of the site in the\n"
         "shell's window.\n";
}

std::optional<CommandLineAnswer> answer_without_starting(const std::vector<std::string>& arguments) {
  // Arguments are compared whole, so joined short options such as "-hv" count as unknown. With
  // "--help --hiden" the typo wins and the exit status is 2.
  const auto unknown = std::ranges::find_if(arguments, [](const std::string& argument) {
    return argument.starts_with('-') && !is_known_option(argument);
  });
  if (unknown != arguments.end())
    return CommandLineAnswer{.exit_code = kUsageExitCode,
                             .error = fmt::format("tessary: unknown option '{}'\n{}", *unknown, usage_text())};
  if (any_of(arguments, flags::kHelp)) return CommandLineAnswer{.out = usage_text()};
  // The usage text ends in its own newline; the version gets one here. Both answers keep the
  // default exit status 0.
  if (any_of(arguments, flags::kVersion)) return CommandLineAnswer{.out = version_text() + "\n"};
  return std::nullopt;
}

}  // namespace tessary::app
