#include "update/update.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "config/names.h"
#include "site/site.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::update {
namespace {

constexpr const char* kNotConfiguredLog = "updates are not configured in this build";

log::Logger& logger() { return log::get(log::Target::Update); }

// The real wait: the period, or less when the schedule stops.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::seconds period) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait_for(lock, stop, period, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

Schedule::~Schedule() { stop(); }

void Schedule::stop() {
  stopping_.store(true);
  workers_.stop();
}

void Schedule::start(std::function<void(std::stop_token)> work) {
  const auto started = workers_.start(std::move(work));
  if (!started) logger().error("could not start an update check: {}", started.error());
}

void Schedule::schedule(platform::App& app, const Sleep& sleep, std::stop_token stop) {
  if (!sleep(stop, kFirstCheckDelay)) return;
  for (;;) {
    check(app, Mode::Automatic);
    if (installed_.load() || stop.stop_requested()) return;
    if (!sleep(stop, kCheckInterval)) return;
  }
}

void Schedule::report(platform::App& app, Mode mode, const Outcome& outcome) {
  if (const auto* installed = std::get_if<Installed>(&outcome)) {
    installed_.store(true);
    // An update installed while the shell quits waits for the next start.
    if (!stopping_.load()) ask_to_restart(app, installed->version);
  } else if (std::holds_alternative<NoUpdate>(outcome)) {
    if (mode == Mode::Manual && !stopping_.load()) tell(app, i18n::tr(kUpToDate));
  } else if (const auto* elsewhere = std::get_if<UpdateElsewhere>(&outcome)) {
    // Logged when found (install_if_available); nothing failed.
    if (mode == Mode::Manual && !stopping_.load()) tell(app, managed_line(elsewhere->version));
  } else {
    const auto& error = std::get<platform::UpdateError>(outcome);
    // A check cut short by the shell's exit is no failure to report.
    if (stopping_.load() || error.kind == platform::UpdateErrorKind::Cancelled)
      return logger().info("update check ended: the shell is quitting");
    logger().warn("update check failed: {}", error.message);
    if (mode == Mode::Manual) tell(app, failure_line(error.kind));
  }
}

void Schedule::spawn(platform::App& app, Sleep sleep) {
  if (site::overridden()) return;
  if (!app.updater().configured()) return logger().info("{}", kNotConfiguredLog);
  if (!sleep) sleep = sleep_unless_stopped;
  start([this, &app, sleep = std::move(sleep)](std::stop_token stop) { schedule(app, sleep, stop); });
}

void Schedule::check_now(platform::App& app) {
  // A check that runs already is seen here, before the thread: a second "Check for Updates…"
  // while one runs shows nothing, however late its thread would start.
  if (!installed_.load() && checking_.load()) return;
  if (!app.updater().configured()) {
    logger().info("{}", kNotConfiguredLog);
    return tell(app, i18n::tr(kNotConfigured));
  }
  start([this, &app](std::stop_token) { check(app, Mode::Manual); });
}

void Schedule::check(platform::App& app, Mode mode) {
  if (installed_.load()) {
    // No request: the installed update only waits for a restart.
    if (mode == Mode::Manual) ask_to_restart(app, std::nullopt);
    return;
  }
  if (checking_.exchange(true)) return;  // another check runs; it reports for both
  auto attempt = std::make_shared<std::promise<Outcome>>();
  auto outcome_future = attempt->get_future();
  app.pool().spawn([&app, attempt] { attempt->set_value(install_if_available(app)); });
  const Outcome outcome = [&]() -> Outcome {
    try {
      return outcome_future.get();
    } catch (const std::future_error&) {
      // The pool dropped the attempt unrun: it is ending with the shell.
      return platform::UpdateError{platform::UpdateErrorKind::Cancelled, "the update check did not run"};
    }
  }();
  checking_.store(false);
  report(app, mode, outcome);
}

Outcome install_if_available(platform::App& app) {
  auto updater = app.updater().obtain();
  if (!updater) return updater.error();
  auto update = (*updater)->check();
  if (!update) return update.error();
  if (!*update) return NoUpdate{};
  const std::string version = (*update)->version();
  if (auto installable = (*update)->installable(); !installable) {
    if (installable.error().kind != platform::UpdateErrorKind::PackageManaged) return installable.error();
    logger().info("update {} available; this installation is updated by the system's package manager", version);
    return UpdateElsewhere{version};
  }
  logger().info("update {} available, installing", version);
  // No progress is shown or logged.
  auto done = (*update)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {},
                                              [] {});
  if (!done) return done.error();
  logger().info("update {} installed", version);
  return Installed{version};
}

std::string failure_line(platform::UpdateErrorKind kind) {
  using Kind = platform::UpdateErrorKind;
  switch (kind) {
    case Kind::Network: return i18n::tr("Tessary couldn't reach the update server. Try again later.");
    case Kind::Signature:
      return i18n::tr("Tessary refused the update: it is not a valid signed release for this computer.");
    case Kind::NotWritable:
      return i18n::tr("Tessary can't update itself: this user can't replace the installed program.");
    case Kind::PackageManaged: return i18n::tr("Update Tessary with your system's software updates.");
    case Kind::NotConfigured: return i18n::tr(kNotConfigured);
    case Kind::Install: return i18n::tr("Tessary couldn't write the update to disk. Try again later.");
    case Kind::Server: return i18n::tr("The update server answered with an error. Try again later.");
    case Kind::Failed:
    case Kind::Gone:
    case Kind::Unavailable:
    case Kind::Refused:
    case Kind::Invalid:
    case Kind::Cancelled: break;
  }
  return i18n::tr("Tessary couldn't check for updates. Try again later.");
}

std::string managed_line(const std::string& version) {
  // TRANSLATORS: %s is a version number, as "0.2.0".
  return i18n::format(i18n::tr("Tessary %s is available. Update it with your system's software updates."), {version});
}

std::string menu_label(platform::App& app) {
  return i18n::tr(app.updater().configured() ? "Check for Updates…" : kNotConfiguredItem);
}

void ask_to_restart(platform::App& app, std::optional<std::string> version) {
  // TRANSLATORS: %s is a version number, as "0.2.0".
  std::string text = version ? i18n::format(i18n::tr("Tessary %s is installed. Restart now to use it?"), {*version})
                             : i18n::tr("An update is installed. Restart now to use it?");
  app.dialogs().show(
      {.title = i18n::tr("Update ready"),
       .text = std::move(text),
       .kind = platform::DialogKind::Info,
       .buttons = platform::DialogButtons{.affirmative = i18n::tr("Restart"), .cancel = i18n::tr("Later")},
       .parent_label = window_labels::kMain},
      [&app](bool restart) {
        // "Later" (or closing the dialog) leaves the update for the next start.
        if (restart) app.restart();
      });
}

void tell(platform::App& app, std::string text) {
  // Over the main window while it is shown, as the menu item that asked is in it.
  app.dialogs().show({.title = i18n::tr("Software Update"),
                      .text = std::move(text),
                      .kind = platform::DialogKind::Info,
                      .buttons = std::nullopt,
                      .parent_label = window_labels::kMain},
                     [](bool) {});
}

}  // namespace tessary::update
