#pragma once
// Updates: the automatic schedule, the manual check, one update attempt, and what the user is
// told. Finding, verifying and installing a release is the updater service's work; this module
// decides when a check runs, keeps two checks apart and reports the outcome.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/app.h"

namespace tessary::update {

// The first automatic check waits this long after `spawn`...
inline constexpr std::chrono::seconds kFirstCheckDelay{15};
// ...and each later one this long after the previous check ended.
inline constexpr std::chrono::seconds kCheckInterval{21600};

inline constexpr const char* kUpToDate = "Tessary is up to date.";
inline constexpr const char* kNotConfigured = "Updates are not configured in this build.";
// The menu item's label when the build has no update key.
inline constexpr const char* kNotConfiguredItem = "Updates Not Configured in This Build";

// What a manual check that failed tells the user: one short line that says which kind of
// failure it was (the service's own text goes only to the log).
std::string failure_line(platform::UpdateErrorKind kind);

// What a manual check tells the user of a newer release for an installation the system's
// package manager owns.
std::string managed_line(const std::string& version);

// The schedule's wait; the real one sleeps the calling thread.
using Sleep = std::function<void(std::chrono::seconds)>;

enum class Mode { Automatic, Manual };

// The outcome of one update attempt.
struct NoUpdate {};
struct Installed {
  std::string version;  // the new version, as the updater service reports it
};
// A newer release that this installation does not install itself: the system's package
// manager owns it.
struct UpdateElsewhere {
  std::string version;
};
using Outcome = std::variant<NoUpdate, Installed, UpdateElsewhere, platform::UpdateError>;

// Starts the automatic schedule on a thread of its own, unless TESSARY_DESKTOP_URL is present in
// the environment (with any value) or the build has no update configuration (logged once at
// info). Returns at once.
void spawn(platform::App& app);
// The same with the schedule's wait given, so the cadence can be proven without waiting it out.
void spawn(platform::App& app, Sleep sleep);

// The menu's "Check for Updates…": one manual check on a new thread of its own; in a build
// without an update configuration it only says so. Returns at once.
void check_now(platform::App& app);

// One check in the given mode, driven to completion on the shared task pool; the caller blocks
// until it has ended. Never called on the UI thread.
void check(platform::App& app, Mode mode);

// The label of the menu's update item: "Check for Updates…", or that the build has none.
std::string menu_label(platform::App& app);

// One update attempt through the updater service: check, then download and install (or, for an
// installation the package manager owns, only check).
Outcome install_if_available(platform::App& app);

// The restart offer, with the new version when it is known. Returns without waiting.
void ask_to_restart(platform::App& app, std::optional<std::string> version);

// An informational dialog with one OK button. Returns without waiting.
void tell(platform::App& app, std::string text);

}  // namespace tessary::update
