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
inline constexpr const char* kCheckFailed = "Tessary couldn't check for updates. Try again later.";

// The schedule's wait; the real one sleeps the calling thread.
using Sleep = std::function<void(std::chrono::seconds)>;

enum class Mode { Automatic, Manual };

// The outcome of one update attempt.
struct NoUpdate {};
struct Installed {
  std::string version;  // the new version, as the updater service reports it
};
using Outcome = std::variant<NoUpdate, Installed, platform::Error>;

// Starts the automatic schedule on a thread of its own, unless TESSARY_DESKTOP_URL is present in
// the environment (with any value). Returns at once.
void spawn(platform::App& app);
// The same with the schedule's wait given, so the cadence can be proven without waiting it out.
void spawn(platform::App& app, Sleep sleep);

// The menu's "Check for Updates…": one manual check on a new thread of its own. Returns at once.
void check_now(platform::App& app);

// One check in the given mode, driven to completion on the shared task pool; the caller blocks
// until it has ended. Never called on the UI thread.
void check(platform::App& app, Mode mode);

// One update attempt through the updater service: check, then download and install.
Outcome install_if_available(platform::App& app);

// The restart offer, with the new version when it is known. Returns without waiting.
void ask_to_restart(platform::App& app, std::optional<std::string> version);

// An informational dialog with one OK button. Returns without waiting.
void tell(platform::App& app, std::string text);

}  // namespace tessary::update
