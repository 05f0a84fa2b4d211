#pragma once

#include "platform/application.h"

namespace tessary::lib {

// Assembles the shell on the platform backend and runs the event loop until the user quits. The
// first instance ends the process itself when the loop ends (see platform::Application::run); a
// second launch returns 0 once it has handed its arguments over, "--help" and "--version" return
// 0 after printing, an unknown option returns 2 after the error and the usage (see
// answer_without_starting), and a failure to build returns 1 after the fatal message. `engine` is
// the shipped tuning; only the benchmarks pass another, to weigh each part of it.
int run(int argc, char** argv, platform::EngineTuning engine = {});

}  // namespace tessary::lib
