#pragma once
// Where the shell keeps its state and reads its settings: the XDG state and configuration
// directories of the account it runs for.
#include <filesystem>
#include <optional>
#include <string>

namespace tessary::xdg {

// "$XDG_STATE_HOME" when absolute, otherwise ".local/state" under the home folder: "$HOME" when
// absolute, otherwise the account's home from the password database. Nothing when none of them
// is known; the shell then keeps no state on disk rather than guess a shared folder such as /tmp.
std::optional<std::filesystem::path> state_home();

// The same from given values (a null or empty text is unset), so it can be shown without
// touching the process's environment or the password database.
std::optional<std::filesystem::path> state_home_from(const char* xdg_state_home, const char* home,
                                                     const std::optional<std::string>& account_home);

// The account's home folder from the password database (getpwuid_r), when it has an absolute one.
std::optional<std::string> account_home();

// The shell's own folder under the state home: ".../tessary".
std::optional<std::filesystem::path> app_state_dir();

// "$XDG_CONFIG_HOME" when absolute, otherwise ".config" under the home folder, found as for
// `state_home`.
std::optional<std::filesystem::path> config_home();
std::optional<std::filesystem::path> config_home_from(const char* xdg_config_home, const char* home,
                                                      const std::optional<std::string>& account_home);

// The shell's own folder under the configuration home: ".../tessary".
std::optional<std::filesystem::path> app_config_dir();

}  // namespace tessary::xdg
