#pragma once
// The rules start-up installs: what set-up does, and how window, run and second-launch events are
// answered. Kept apart from `run` so they can be exercised on the fake backend.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core.h"
#include "platform/application.h"

namespace tessary::app {

// Every callback of the shell, each handed `core`, which must outlive the application. The
// shipped executable and the test driver both start from these; the driver adds its probes.
platform::ApplicationCallbacks callbacks(Core& core);

platform::Result<> setup(Core& core, platform::App& app);
void on_window_event(Core& core, platform::App& app, platform::Window& window, platform::WindowEvent& event);
// The exit (RunEvent::Exit) stops the core: its threads end and are joined before the services go.
void on_run_event(Core& core, platform::App& app, platform::RunEvent event);
// Another launch while the shell runs, with that launch's arguments.
void on_second_launch(Core& core, platform::App& app, const std::vector<std::string>& arguments);
// Links the desktop hands to the running shell.
void on_open(Core& core, platform::App& app, const std::vector<std::string>& uris);

// Registers the quick chat shortcut chosen by the "shortcut" setting (`setting`; unset: the
// shell's own choice): with the desktop's shortcut portal where there is one, otherwise by a key
// grab, Alt+Space first and a key no stock desktop binds when that grab is refused. Logs the key
// in force ("quick chat shortcut: ..." or "quick chat shortcut: none (why)") and names it in the
// menu item; the menu still opens the panel when there is none.
// `report` (if any) receives the outcome, on the UI thread. `change_shortcut`: the same for a key
// chosen while the shell runs, grabbed in place of the one in force, without the portal.
void register_shortcut(platform::App& app, const std::optional<std::string>& setting,
                       std::function<void(const ShortcutInForce&)> report = {});
void change_shortcut(platform::App& app, const std::optional<std::string>& setting,
                     std::function<void(const ShortcutInForce&)> report);

// The global-shortcut callback: a press toggles the quick chat panel, a release does nothing.
void on_shortcut(Core& core, platform::App& app, const std::string& accelerator, platform::ShortcutState state);

}  // namespace tessary::app
