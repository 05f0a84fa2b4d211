#include "update/update.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "site/site.h"
#include "support/log.h"

namespace tessary::update {
namespace {

// True from the moment a check claims it until that check's update attempt has ended: at most
// one attempt runs at a time, whichever thread started it.
std::atomic<bool> CHECKING{false};
// Set once an update has been installed in this process; never cleared.
std::atomic<bool> INSTALLED{false};

constexpr const char* kNotConfiguredLog = "updates are not configured in this build";

log::Logger& logger() { return log::get(log::Target::Update); }

void schedule(platform::App& app, const Sleep& sleep) {
  sleep(kFirstCheckDelay);
  for (;;) {
    check(app, Mode::Automatic);
    if (INSTALLED.load()) return;
    sleep(kCheckInterval);
  }
}

void report(platform::App& app, Mode mode, const Outcome& outcome) {
  if (const auto* installed = std::get_if<Installed>(&outcome)) {
    INSTALLED.store(true);
    ask_to_restart(app, installed->version);
  } else if (std::holds_alternative<NoUpdate>(outcome)) {
    if (mode == Mode::Manual) tell(app, kUpToDate);
  } else if (const auto* elsewhere = std::get_if<UpdateElsewhere>(&outcome)) {
    // Logged when found (install_if_available); nothing failed.
    if (mode == Mode::Manual) tell(app, managed_line(elsewhere->version));
  } else {
    const auto& error = std::get<platform::UpdateError>(outcome);
    logger().warn("update check failed: {}", error.message);
    if (mode == Mode::Manual) tell(app, failure_line(error.kind));
  }
}

}  // namespace

void spawn(platform::App& app) {
  spawn(app, [](std::chrono::seconds period) { std::this_thread::sleep_for(period); });
}

void spawn(platform::App& app, Sleep sleep) {
  if (site::overridden()) return;
  if (!app.updater().configured()) return logger().info("{}", kNotConfiguredLog);
  std::thread([&app, sleep = std::move(sleep)] { schedule(app, sleep); }).detach();
}

void check_now(platform::App& app) {
  // A check that runs already is seen here, before the thread: a second "Check for Updates…"
  // while one runs shows nothing, however late its thread would start.
  if (!INSTALLED.load() && CHECKING.load()) return;
  if (!app.updater().configured()) {
    logger().info("{}", kNotConfiguredLog);
    return tell(app, kNotConfigured);
  }
  std::thread([&app] { check(app, Mode::Manual); }).detach();
}

void check(platform::App& app, Mode mode) {
  if (INSTALLED.load()) {
    // No request: the installed update only waits for a restart.
    if (mode == Mode::Manual) ask_to_restart(app, std::nullopt);
    return;
  }
  if (CHECKING.exchange(true)) return;  // another check runs; it reports for both
  auto attempt = std::make_shared<std::promise<Outcome>>();
  auto outcome_future = attempt->get_future();
  app.pool().spawn([&app, attempt] { attempt->set_value(install_if_available(app)); });
  const Outcome outcome = outcome_future.get();
  CHECKING.store(false);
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
    case Kind::Network: return "Tessary couldn't reach the update server. Try again later.";
    case Kind::Signature: return "Tessary refused the update: it is not a valid signed release for this computer.";
    case Kind::NotWritable: return "Tessary can't update itself: this user can't replace the installed program.";
    case Kind::PackageManaged: return "Update Tessary with your system's software updates.";
    case Kind::NotConfigured: return kNotConfigured;
    case Kind::Install: return "Tessary couldn't write the update to disk. Try again later.";
  }
  return "Tessary couldn't check for updates. Try again later.";
}

std::string managed_line(const std::string& version) {
  return "Tessary " + version + " is available. Update it with your system's software updates.";
}

std::string menu_label(platform::App& app) {
  return app.updater().configured() ? "Check for Updates…" : kNotConfiguredItem;
}

void ask_to_restart(platform::App& app, std::optional<std::string> version) {
  std::string text = version ? "Tessary " + *version + " is installed. Restart now to use it?"
                             : "An update is installed. Restart now to use it?";
  app.dialogs().show(
      {.title = "Update ready",
       .text = std::move(text),
       .kind = platform::DialogKind::Info,
       .buttons = platform::DialogButtons{.affirmative = "Restart", .cancel = "Later"}},
      [&app](bool restart) {
        // "Later" (or closing the dialog) leaves the update for the next start.
        if (restart) app.restart();
      });
}

void tell(platform::App& app, std::string text) {
  app.dialogs().show({.title = "Software Update",
                      .text = std::move(text),
                      .kind = platform::DialogKind::Info,
                      .buttons = std::nullopt},
                     [](bool) {});
}

}  // namespace tessary::update
