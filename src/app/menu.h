#pragma once
// The menu bar and Open at Login: the standard menu with the shell's application menu entries,
// its "Go" menu, zoom in the View menu and Find in the Edit menu, what each of the shell's items
// does, and the Open at Login check mark, which always shows the login item's real state.
#include <optional>
#include <string>
#include <string_view>

#include "app/core.h"
#include "platform/app.h"
#include "platform/history.h"
#include "platform/menu.h"

namespace tessary::app {

namespace menu_id {
inline constexpr const char* kCheckUpdates = "check-updates";
inline constexpr const char* kOpenAtLogin = "open-at-login";
inline constexpr const char* kResetPermissions = "reset-permissions";
inline constexpr const char* kPreferences = "preferences";
inline constexpr const char* kBack = "back";
inline constexpr const char* kForward = "forward";
inline constexpr const char* kReload = "reload";
inline constexpr const char* kHome = "home";
inline constexpr const char* kQuick = "quick";
inline constexpr const char* kCopyUrl = "copy-url";
inline constexpr const char* kDiagnostics = "diagnostics";
inline constexpr const char* kZoomIn = "zoom-in";
inline constexpr const char* kZoomOut = "zoom-out";
inline constexpr const char* kZoomReset = "zoom-reset";
inline constexpr const char* kFind = "find";
inline constexpr const char* kHelpPage = "help-page";
}  // namespace menu_id

// The "Go" menu's place in the menu bar, and the application-menu entries' place (before Quit).
inline constexpr std::size_t kGoMenuIndex = 3;
inline constexpr std::size_t kAppMenuEntriesIndex = 0;

// The menu bar of a desktop whose applications show their menus in their windows: the
// application menu (Quit), File, Edit (acting on the focused page), View, Window and Help (About),
// their items carried out by the backend through their roles; each menu's label marks its access
// key with an underscore.
platform::Menu standard_menu(std::string_view product_name);

// The standard menu with the shell's own items, as the backend shows it.
platform::Result<platform::Menu> build_menu(platform::App& app);
// The shell's own items added to `standard`; fails when it has no room for them.
platform::Result<platform::Menu> build_menu_from(platform::App& app, platform::Menu standard);

// Runs the action of the item with this id ("Reset Site Permissions" forgets the answers the
// core's prompts keep); ids it does not know are ignored. UI thread.
void on_menu_event(Core& core, platform::App& app, const std::string& id);

// The Go menu's quick chat item, naming the system-wide key in force (nothing: none, or not yet
// known): "Ask Tessary… (Alt+Space)".
std::string quick_menu_label(const std::optional<std::string>& shortcut);

// Greys out the Go menu's Back and Forward where the main window's history leads nowhere the
// shell goes (page::history_steps).
void show_history_steps(platform::App& app, const platform::History& history);

// Sets the Open at Login check mark to the login item's current state.
void sync_open_at_login(platform::App& app);

}  // namespace tessary::app
