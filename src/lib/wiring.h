#pragma once
// The rules start-up installs: what set-up does, and how window, run and second-launch events are
// answered. Kept apart from `run` so they can be exercised on the fake backend.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permissions.h"
#include "platform/application.h"

namespace tessary::lib {

// The quick chat panel's system-wide shortcut.
inline constexpr const char* kQuickShortcut = "Alt+Space";

platform::Result<> setup(platform::App& app);
void on_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event);
void on_run_event(platform::App& app, platform::RunEvent event);
// Another launch while the shell runs, with that launch's arguments.
void on_second_launch(platform::App& app, const std::vector<std::string>& arguments);
// Links the desktop hands to the running shell.
void on_open(platform::App& app, const std::vector<std::string>& uris);

// Registers the quick chat shortcut and logs the outcome; the menu still opens the panel when
// the shortcut cannot be had.
void register_shortcut(platform::App& app);

// Receives the pages' permission requests through `prompts`: one store of the user's answers, in
// the state directory, read on the first request (once the log sink exists), shared with the
// "Reset Site Permissions" item (menu_handler).
std::function<void(platform::App&, platform::PermissionRequest, platform::PermissionAnswer)> permission_handler(
    std::shared_ptr<permissions::Prompts> prompts);
// The global-shortcut callback: a press toggles the quick chat panel, a release does nothing.
void on_shortcut(platform::App& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace tessary::lib
