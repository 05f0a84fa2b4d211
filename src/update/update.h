#pragma once
// Updates: the automatic schedule, the manual check, one update attempt, and what the user is
// told. Finding, verifying and installing a release is the updater service's work; this module
// decides when a check runs, keeps two checks apart and reports the outcome.
#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <optional>
#include <string>
#include <variant>

#include "platform/app.h"
#include "support/workers.h"
#include "support/i18n.h"

namespace tessary::update {

// The first automatic check waits this long after `spawn`...
inline constexpr std::chrono::seconds kFirstCheckDelay{15};
// ...and each later one this long after the previous check ended.
inline constexpr std::chrono::seconds kCheckInterval{21600};

inline constexpr const char* kUpToDate = i18n::N_("Tessary is up to date.");
inline constexpr const char* kNotConfigured = i18n::N_("Updates are not configured in this build.");
// The menu item's label when the build has no update key.
inline constexpr const char* kNotConfiguredItem = i18n::N_("Updates Not Configured in This Build");

// What a manual check that failed tells the user: one short line that says which kind of
// failure it was (the service's own text goes only to the log).
std::string failure_line(platform::UpdateErrorKind kind);

// What a manual check tells the user of a newer release for an installation the system's
// package manager owns.
std::string managed_line(const std::string& version);

// The schedule's wait of one period; false when the schedule was stopped meanwhile. The real
// one waits on the schedule's stop token.
using Sleep = std::function<bool(std::stop_token, std::chrono::seconds)>;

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

// One per running shell: the automatic schedule and the manual checks, each on a thread of its
// own, at most one update attempt at a time. `stop` (or the destructor) ends and joins them; an
// attempt in flight ends when the updater service's transfers do (the shell cancels them at
// exit).
class Schedule {
 public:
  Schedule() = default;
  ~Schedule();
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  // Starts the automatic schedule on a thread of its own, unless TESSARY_DESKTOP_URL is present
  // in the environment (with any value) or the build has no update configuration (logged once
  // at info). Returns at once. `sleep` replaces the real wait, so the cadence can be proven
  // without waiting it out.
  void spawn(platform::App& app, Sleep sleep = {});

  // The menu's "Check for Updates…": one manual check on a new thread of its own; in a build
  // without an update configuration it only says so. Returns at once.
  void check_now(platform::App& app);

  // One check in the given mode, driven to completion on the shared task pool; the caller
  // blocks until it has ended. Never called on the UI thread.
  void check(platform::App& app, Mode mode);

  // Ends the schedule's and the manual checks' threads and waits for them. Nothing is reported
  // after it.
  void stop();

 private:
  void schedule(platform::App& app, const Sleep& sleep, std::stop_token stop);
  void report(platform::App& app, Mode mode, const Outcome& outcome);
  void start(std::function<void(std::stop_token)> work);

  // True from the moment a check claims it until that check's update attempt has ended: at most
  // one attempt runs at a time, whichever thread started it.
  std::atomic<bool> checking_{false};
  // Set once an update has been installed in this process; never cleared.
  std::atomic<bool> installed_{false};
  std::atomic<bool> stopping_{false};

  support::Workers workers_;
};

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
