#pragma once
// The main window's first close where no status area shows the shell's icon: closing only hides
// the window, and without the icon nothing on screen says the shell still runs. One banner says
// where it went and offers to quit instead; once per profile (remembered in the settings file).
#include <functional>

#include "app/core.h"
#include "platform/app.h"
#include "platform/notifications.h"

namespace tessary::app {

// The banner's button that quits the shell.
inline constexpr const char* kQuitInsteadAction = "quit-instead";

// Whether this close gets the banner: never once it was shown, never while a status area shows
// the icon (the window is a click away there).
bool explains_close(bool explained_before, bool status_area);

// The banner; `on_action` receives the actions on it.
platform::Banner first_close_banner(std::function<void(const platform::BannerAction&)> on_action);

// On the main window's close request (UI thread): shows the banner when `explains_close` says
// so, and remembers that in the settings file. "Quit instead" quits the shell.
void on_main_closed(Core& core, platform::App& app);

}  // namespace tessary::app
