#pragma once
#include <functional>

#include "connect/connect.h"
#include "app/core.h"
#include "platform/application.h"

namespace tessary::app {

// What a test driver or a benchmark changes of the shipped start-up; the shipped shell passes
// nothing.
struct StartOptions {
  // The web engine's tuning: the benchmarks weigh each part of the shipped one.
  platform::EngineTuning engine;
  // The connect loop's timing: test drivers shorten it.
  connect::Timing timing;
  // Changes the settings before the application is built (a test driver's own application id).
  std::function<void(platform::ApplicationSettings&)> adjust_settings;
  // Run on the UI thread just before the shell's own set-up, and once it has succeeded (a test
  // driver's probes).
  std::function<void(Core&, platform::App&)> before_setup;
  std::function<void(Core&, platform::App&)> after_setup;
};

// Assembles the shell on the platform backend, runs the event loop until the user quits and
// returns the exit code once everything is torn down: 0 after a quit, 1 when set-up failed;
// after a restart request the process image is replaced instead. A second launch returns 0 once
// it has handed its arguments over, "--help" and "--version" return 0 after printing, an
// unknown option returns 2 after the error and the usage (see answer_without_starting), and a
// failure to build returns 1 after the fatal message.
int run(int argc, char** argv, StartOptions options = {});

}  // namespace tessary::app
