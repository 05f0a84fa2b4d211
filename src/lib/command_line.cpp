/*
 * Settles launches that end with a printed answer instead of a running shell. The arguments are
 * searched for an unknown option, then for help, then for the version, and the first hit decides
 * the output; with no hit the launch goes on.
 */
#include "lib/command_line.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <span>
#include <string_view>

#include "lib/version.h"
#include "main_window/main_window.h"

namespace tessary::lib {
namespace {

// The usage text spells these options out by hand, so a change here needs the same change there.
constexpr std::array<std::string_view, 2> kHelpOptions = {"--help", "-h"};
constexpr std::array<std::string_view, 2> kVersionOptions = {"--version", "-v"};

bool is_one_of(const std::string& argument, std::span<const std::string_view> options) {
  return std::ranges::find(options, argument) != options.end();
}

// Options acted on elsewhere must be listed too, or answer_without_starting would turn the launch
// away.
bool is_known_option(const std::string& argument) {
  return argument == main_window::kHiddenArgument || argument == main_window::kQuickArgument ||
         is_one_of(argument, kHelpOptions) || is_one_of(argument, kVersionOptions);
}

bool any_of(const std::vector<std::string>& arguments, std::span<const std::string_view> options) {
  return std::ranges::any_of(arguments, [&](const std::string& argument) { return is_one_of(argument, options); });
}

}  // namespace

std::string usage_text() {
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
  // A leading "-" alone marks an option, so links pass. Matching is exact: "-hv" counts as
  // unknown, and "--help --foo" gives the error, not the help.
  const auto unknown = std::ranges::find_if(arguments, [](const std::string& argument) {
    return argument.starts_with('-') && !is_known_option(argument);
  });
  if (unknown != arguments.end())
    return CommandLineAnswer{.exit_code = kUsageExitCode,
                             .error = fmt::format("tessary: unknown option '{}'\n{}", *unknown, usage_text())};
  // Help is looked for first, so "-v -h" prints the usage.
  if (any_of(arguments, kHelpOptions)) return CommandLineAnswer{.out = usage_text()};
  if (any_of(arguments, kVersionOptions)) return CommandLineAnswer{.out = version_text() + "\n"};
  return std::nullopt;
}

}  // namespace tessary::lib
