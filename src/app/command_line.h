#pragma once
// What the command line asks for before anything starts: "--help" and "--version" are answered
// here, and an unknown option is refused here, so none of them needs a display or a bus, and a
// second launch refuses a typo just as a first one does instead of handing it to the running shell.
#include <optional>
#include <string>
#include <vector>

namespace tessary::app {

// What the process prints and the status it ends with, instead of starting the shell.
struct CommandLineAnswer {
  int exit_code = 0;
  std::string out;    // standard output
  std::string error;  // standard error
};

// The exit status of a refused command line, as other command-line programs use it.
inline constexpr int kUsageExitCode = 2;

// Nothing when the shell should start (or hand the arguments to the running one). Otherwise, in
// this order: an unknown option (any argument starting with '-' that is not one of the shell's)
// is refused with the usage on standard error; "--help" or "-h" prints the usage; "--version" or
// "-v" prints the version. Arguments not starting with '-' (links) are the shell's to judge.
std::optional<CommandLineAnswer> answer_without_starting(const std::vector<std::string>& arguments);

// The usage "--help" prints.
std::string usage_text();

}  // namespace tessary::app
