#pragma once
#include <filesystem>

namespace tessary::xdg {

// "$XDG_STATE_HOME", or "$HOME/.local/state" when unset or not absolute.
std::filesystem::path state_home();

// The shell's own folder under it: ".../tessary".
std::filesystem::path app_state_dir();

}  // namespace tessary::xdg
