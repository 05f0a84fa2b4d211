#pragma once
// The rules start-up installs: what set-up does, and how window, run and second-launch events are
// answered. Kept apart from `run` so they can be exercised on the fake backend.
#include <string>
#include <vector>

#include "platform/application.h"

namespace tessary::lib {

platform::Result<> setup(platform::App& app);
void on_window_event(platform::Window& window, platform::WindowEvent& event);
void on_run_event(platform::App& app, platform::RunEvent event);
// Another launch while the shell runs, with that launch's arguments.
void on_second_launch(platform::App& app, const std::vector<std::string>& arguments);
// Links the desktop hands to the running shell.
void on_open(platform::App& app, const std::vector<std::string>& uris);

}  // namespace tessary::lib
