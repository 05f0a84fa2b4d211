#pragma once
// The shell's item in the desktop's status area: the window and the quick chat panel are a click
// away while the window is closed, and the unread count shows beside the clock.
#include <string>

#include "app/core.h"
#include "platform/app.h"
#include "platform/status_icon.h"

namespace tessary::app {

namespace status_id {
inline constexpr const char* kShow = "status-show";
inline constexpr const char* kQuick = "status-quick";
inline constexpr const char* kQuit = "status-quit";
inline constexpr const char* kPreferences = "status-preferences";
}  // namespace status_id

// The item as offered: nothing unread yet, and the menu Show Tessary, Ask Tessary…, Quit.
platform::StatusIconSpec status_icon_spec(Core& core, platform::App& app);

// Offers the item; a failure is logged, never fatal (the shell works without it).
void show_status_icon(Core& core, platform::App& app);

// An activation of the item (empty id) or of one of its menu items.
void on_status_icon(Core& core, platform::App& app, const std::string& id);

}  // namespace tessary::app
