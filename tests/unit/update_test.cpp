// The update module on the fake backend: the schedule's cadence, the manual and automatic
// checks, the guard against two attempts, and what is logged and shown for each outcome.
// Scenarios that install an update run in a child process each: INSTALLED is never cleared.
#include "update/update.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "support/log.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using test::EnvOverride;
using test::LogCapture;
using test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The upper limit for waiting on other threads. The waits return as soon as their condition holds,
// so only a failing test spends the whole time.
constexpr auto kDeadline = 5s;
constexpr const char* kTarget = "tessary_desktop_lib::update";

// The schedule's wait, under the test's control: every call is recorded and blocks until the
// test lets it end or the schedule stops.
class ScriptedSleep {
 public:
  // The returned callable keeps a pointer to this object and runs on the schedule's thread. The
  // tests therefore declare the ScriptedSleep before the Schedule, so that it is destroyed after
  // it.
  update::Sleep sleeper() {
    return [this](std::stop_token stop, std::chrono::seconds period) {
      std::unique_lock lock(mutex_);
      periods_.push_back(period);
      // Wakes wait_for_sleeps, which waits on the same condition variable for the number of
      // recorded periods to grow.
      changed_.notify_all();
      // The nth sleep ends when released_ reaches n: with two periods recorded and one release, 1
      // >= 2 is false and the second sleep goes on. The result is the predicate's value, true for
      // a released sleep and false for one cut short by the stop token. This counting holds for
      // one sleeper at a time.
      return changed_.wait(lock, stop, [&] { return released_ >= periods_.size(); });
    };
  }
  // Returns false if fewer than count sleeps have begun by the deadline. Tests use it both ways:
  // to wait for a sleep that must come, and with a short deadline to show that none does.
  bool wait_for_sleeps(std::size_t count, std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return periods_.size() >= count; });
  }
  // A release is counted, not just signalled, so one given before the sleep has begun is not lost:
  // the sleep then finds its predicate already true.
  void end_one() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Returns a copy made under the lock, since the schedule's thread may be appending at the same
  // time.
  std::vector<std::chrono::seconds> periods() {
    std::lock_guard lock(mutex_);
    return periods_;
  }
 private:
  std::mutex mutex_;
  // The _any variant is needed because its wait accepts a stop token, which lets a stopping
  // schedule end a sleep that no test released.
  std::condition_variable_any changed_;
  std::vector<std::chrono::seconds> periods_;
  // How many sleeps may end in total, compared with periods_.size(). It only grows.
  std::size_t released_ = 0;
};

// Joins title and text, so one comparison covers both and a failure prints the whole message.
std::string text_of(const platform::MessageDialog& dialog) { return dialog.title + " | " + dialog.text; }

// An absent buttons value stands for the plain dialog. The restart offer is the one that sets it,
// with "Restart" and "Later".
bool has_ok_button_only(const platform::MessageDialog& dialog) { return !dialog.buttons.has_value(); }

TEST(UpdateCheck, ManualWithNothingNewerSaysUpToDateAndLogsNothing) {
  fake::FakeApp app;
  update::Schedule schedule;
  LogCapture log(log::Target::Update);
  // check does its work before it returns, so calls, dialogs and log records can be read straight
  // afterwards. check_now runs on a thread of its own and needs a wait.
  schedule.check(app, update::Mode::Manual);
  EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));
  const auto shown = app.fake_dialogs().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(text_of(shown[0]), "Software Update | Tessary is up to date.");
  EXPECT_EQ(shown[0].kind, platform::DialogKind::Info);
  EXPECT_TRUE(has_ok_button_only(shown[0]));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(UpdateCheck, AutomaticWithNothingNewerShowsAndLogsNothing) {
  fake::FakeApp app;
  update::Schedule schedule;
  LogCapture log(log::Target::Update);
  schedule.check(app, update::Mode::Automatic);
  EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));
  EXPECT_THAT(app.fake_dialogs().shown(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

using Kind = platform::UpdateErrorKind;

struct FailureCase {
  const char* name;
  // A plain function pointer is enough because the scripts capture nothing. Each works only on the
  // updater it is handed, so one case can be replayed on a fresh app for both modes.
  void (*script)(fake::FakeUpdater&);
  std::vector<std::string> calls;
  std::vector<Record> extra_records;  // the info records before the failure
  std::string reason;                 // the service's text: the log's, never the dialog's
  std::string dialog;                 // the one line a manual check shows
};

// Each case runs in both modes. The updater calls and the log must be the same in both; only the
// dialog depends on who asked.
TEST(UpdateCheck, EveryFailureLogsOneWarningAndAManualCheckSaysWhichKindInOneLine) {
  const std::vector<FailureCase> cases = {
      {"obtain", [](fake::FakeUpdater& u) { u.obtain_error = {Kind::NotConfigured, "endpoint is not https"}; },
       {"obtain"}, {}, "endpoint is not https", "Updates are not configured in this build."},
      {"check: no answer", [](fake::FakeUpdater& u) { u.check_error = {Kind::Network, "could not connect"}; },
       {"obtain", "check"}, {}, "could not connect",
       "Tessary couldn't reach the update server. Try again later."},
      {"check: a server error", [](fake::FakeUpdater& u) { u.check_error = {Kind::Server, "endpoint answered 500"}; },
       {"obtain", "check"}, {}, "endpoint answered 500",
       "The update server answered with an error. Try again later."},
      {"not writable",
       [](fake::FakeUpdater& u) {
         // The update is found, but the updater says it cannot be installed. The calls therefore
         // stop at "check", and the "installing" record is not written before the warning.
         u.available = "0.2.0";
         u.not_installable = {Kind::NotWritable, "/opt/tessary/bin is not writable by this user"};
       },
       {"obtain", "check"}, {}, "/opt/tessary/bin is not writable by this user",
       "Tessary can't update itself: this user can't replace the installed program."},
      {"install",
       [](fake::FakeUpdater& u) {
         // Here the failure comes from the install itself, so the install call is recorded and the
         // info record precedes the warning.
         u.available = "0.2.0";
         u.install_error = {Kind::Signature, "the package's signature does not verify"};
       },
       {"obtain", "check", "install 0.2.0"},
       {{spdlog::level::info, kTarget, "update 0.2.0 available, installing"}},
       "the package's signature does not verify",
       "Tessary refused the update: it is not a valid signed release for this computer."},
      {"disk",
       [](fake::FakeUpdater& u) {
         u.available = "0.2.0";
         u.install_error = {Kind::Install, "cannot flush the update to disk: No space left on device"};
       },
       {"obtain", "check", "install 0.2.0"},
       {{spdlog::level::info, kTarget, "update 0.2.0 available, installing"}},
       "cannot flush the update to disk: No space left on device",
       "Tessary couldn't write the update to disk. Try again later."},
  };
  for (const auto& failure : cases) {
    for (const auto mode : {update::Mode::Manual, update::Mode::Automatic}) {
      SCOPED_TRACE(std::string(failure.name) + (mode == update::Mode::Manual ? " manual" : " automatic"));
      fake::FakeApp app;
      update::Schedule schedule;
      failure.script(app.fake_updater());
      LogCapture log(log::Target::Update);
      schedule.check(app, mode);
      EXPECT_EQ(app.fake_updater().calls(), failure.calls);
      // The whole log is compared, so a second warning or a stray record fails too. For "disk" the
      // list is the info record for 0.2.0, then the warning with the disk error.
      auto expected = failure.extra_records;
      expected.push_back({spdlog::level::warn, kTarget, "update check failed: " + failure.reason});
      EXPECT_EQ(log.records(), expected);
      const auto shown = app.fake_dialogs().shown();
      if (mode == update::Mode::Manual) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(text_of(shown[0]), "Software Update | " + failure.dialog);
        EXPECT_EQ(failure.dialog.find('\n'), std::string::npos);
        EXPECT_TRUE(has_ok_button_only(shown[0]));
        // Over the main window, as the menu item that asked for it.
        EXPECT_EQ(shown[0].parent_label, "main");
      } else {
        EXPECT_THAT(shown, IsEmpty());
      }
      // A failed attempt must not restart the program, not even one that got as far as the
      // install.
      EXPECT_EQ(app.restarts(), 0);
    }
  }
}

TEST(UpdateCheck, EveryErrorKindHasItsOwnShortLine) {
  const std::vector<Kind> kinds = {Kind::Network, Kind::Server, Kind::Signature, Kind::NotWritable,
                                   Kind::PackageManaged, Kind::NotConfigured, Kind::Install};
  // A set drops duplicates, so two kinds that share a line leave it with fewer entries than the
  // seven kinds.
  std::set<std::string> lines;
  for (const auto kind : kinds) {
    const std::string line = update::failure_line(kind);
    SCOPED_TRACE(line);
    // size() counts bytes, so a character outside ASCII uses up more than one of the 90.
    EXPECT_LE(line.size(), 90u);
    EXPECT_EQ(line.find("couldn't check for updates"), std::string::npos);  // says which, not just that
    lines.insert(line);
  }
  EXPECT_EQ(lines.size(), kinds.size());
  EXPECT_EQ(update::failure_line(Kind::PackageManaged), "Update Tessary with your system's software updates.");
}

TEST(UpdateCheck, APackageManagedInstallationChecksButNeverInstallsAndNamesTheSystemsUpdates) {
  for (const auto mode : {update::Mode::Manual, update::Mode::Automatic}) {
    SCOPED_TRACE(mode == update::Mode::Manual ? "manual" : "automatic");
    fake::FakeApp app;
    update::Schedule schedule;
    app.fake_updater().available = "0.2.0";
    // The updater refuses to install, as in the "not writable" case, but this kind is not treated
    // as a failure: it gives an info record and a dialog with the version in place of the warning
    // and the failure line.
    app.fake_updater().not_installable = {Kind::PackageManaged, "managed by the system's package manager"};
    LogCapture log(log::Target::Update);
    schedule.check(app, mode);
    EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));  // no install
    // One info line, no warning.
    EXPECT_THAT(log.records(),
                ElementsAre(Record{spdlog::level::info, kTarget,
                                   "update 0.2.0 available; this installation is updated by the "
                                   "system's package manager"}));
    const auto shown = app.fake_dialogs().shown();
    if (mode == update::Mode::Manual) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(text_of(shown[0]), "Software Update | Tessary 0.2.0 is available. Update it with your "
                                   "system's software updates.");
    } else {
      EXPECT_THAT(shown, IsEmpty());
    }
    // Nothing newer: up to date, as for any installation.
    app.fake_updater().available.reset();
    schedule.check(app, update::Mode::Manual);
    // back() is used because the number of dialogs depends on the mode: this is the second one
    // after a manual check and the first after an automatic one.
    EXPECT_EQ(text_of(app.fake_dialogs().shown().back()), "Software Update | Tessary is up to date.");
  }
}

TEST(UpdateCheck, ABuildWithoutUpdateConfigurationMakesNoRequestAndSaysSo) {
  // The variable must be unset here. A value in it also keeps the schedule from starting, and then
  // the missing sleep below would say nothing about the configuration.
  EnvOverride unset(std::nullopt);
  fake::FakeApp app;
  app.fake_updater().has_configuration = false;
  LogCapture log(log::Target::Update);
  EXPECT_EQ(update::menu_label(app), "Updates Not Configured in This Build");
  ScriptedSleep sleep;
  update::Schedule schedule;
  schedule.spawn(app, sleep.sleeper());
  EXPECT_FALSE(sleep.wait_for_sleeps(1, 200ms));  // no schedule at all
  schedule.check_now(app);
  // check_now reports from its own thread, so the dialog has to be awaited before it is read.
  ASSERT_TRUE(app.fake_dialogs().wait_for_dialogs(1, kDeadline));
  EXPECT_EQ(text_of(app.fake_dialogs().shown()[0]), "Software Update | Updates are not configured in this build.");
  // Not even "obtain" is recorded: the missing configuration is noticed before the updater is
  // asked for anything.
  EXPECT_THAT(app.fake_updater().calls(), IsEmpty());
  const Record line{spdlog::level::info, kTarget, "updates are not configured in this build"};
  EXPECT_THAT(log.records(), ElementsAre(line, line));

  // The label follows the configuration at each call, so the same app changes its menu text
  // without being built again.
  app.fake_updater().has_configuration = true;
  EXPECT_EQ(update::menu_label(app), "Check for Updates…");
}

TEST(UpdateCheck, ACheckWhileAnotherRunsEndsSilentlyWithoutARequest) {
  fake::FakeApp app;
  update::Schedule schedule;
  LogCapture log(log::Target::Update);
  // Must come before check_now, or the first check could finish before the others are tried and
  // there would be no overlap to test.
  app.fake_updater().hold();
  schedule.check_now(app);  // its own thread, held inside the updater's check
  // Two recorded calls, "obtain" and "check", mean that the other thread has reached the held
  // check and so owns the guard.
  ASSERT_TRUE(app.fake_updater().wait_for_calls(2, kDeadline));
  // Both attempts return while the first is still held. Neither adds a call, and even the manual
  // one shows no dialog.
  schedule.check(app, update::Mode::Manual);
  schedule.check(app, update::Mode::Automatic);
  EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));
  EXPECT_THAT(app.fake_dialogs().shown(), IsEmpty());
  app.fake_updater().release();
  ASSERT_TRUE(app.fake_dialogs().wait_for_dialogs(1, kDeadline));
  EXPECT_EQ(text_of(app.fake_dialogs().shown()[0]), "Software Update | Tessary is up to date.");
  // The guard is free again once the first check has reported.
  schedule.check(app, update::Mode::Manual);
  // Four calls come from two complete checks. The two attempts made during the first one left no
  // trace, and were not queued to run later either.
  EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check", "obtain", "check"));
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(UpdateSchedule, FirstCheckAfter15SecondsThenEvery6HoursFromTheEndOfACheck) {
  // With the variable set, spawn would start no schedule and the first wait below would time out.
  EnvOverride unset(std::nullopt);
  fake::FakeApp app;
  ScriptedSleep sleep;
  update::Schedule schedule;
  schedule.spawn(app, sleep.sleeper());
  ASSERT_TRUE(sleep.wait_for_sleeps(1));
  EXPECT_THAT(app.fake_updater().calls(), IsEmpty());  // nothing before the first wait ends
  // Set while the schedule's thread is blocked in its first sleep, so the check that follows sees
  // it. The failing checks also show that an error does not end the schedule.
  app.fake_updater().check_error = platform::UpdateError{Kind::Network, "no answer"};
  for (std::size_t round = 1; round <= 3; ++round) {
    sleep.end_one();
    // In round 1 this waits for the second sleep, in round 3 for the fourth. Once that sleep is
    // recorded, the check before it is over and its calls can be counted.
    ASSERT_TRUE(sleep.wait_for_sleeps(round + 1));
    // The next wait starts only once this check has finished: the check ran in between.
    EXPECT_EQ(app.fake_updater().calls().size(), 2 * round);
  }
  // Four sleeps for three checks, the last still waiting. 21600 seconds are 6 * 3600, and the
  // short first period is not repeated.
  EXPECT_THAT(sleep.periods(), ElementsAre(15s, 21600s, 21600s, 21600s));
  EXPECT_THAT(app.fake_dialogs().shown(), IsEmpty());  // automatic failures show nothing
}

TEST(UpdateSchedule, NoAutomaticCheckWithTheSiteOverriddenEvenWhenEmpty) {
  // What counts is that the variable is set, not what it holds: an empty text and one that is no
  // URL stop the schedule just as a usable address does.
  for (const char* value : {"", "http://127.0.0.1:1/chat", "not a url"}) {
    SCOPED_TRACE(value);
    // The explicit std::string gives the override a value even for "", which is different from the
    // std::nullopt that unsets the variable.
    EnvOverride set{std::string(value)};
    fake::FakeApp app;
    ScriptedSleep sleep;
    update::Schedule schedule;
    schedule.spawn(app, sleep.sleeper());
    // A schedule thread would wait at once; give it a bounded chance to show up.
    EXPECT_FALSE(sleep.wait_for_sleeps(1, 200ms));
    // The manual check does not look at the variable.
    schedule.check(app, update::Mode::Manual);
    EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));
  }
}

TEST(UpdateInstalled, AutomaticInstallOffersRestartWithTheVersionAndEndsTheSchedule) {
  {
    EnvOverride unset(std::nullopt);
    fake::FakeApp app;
    // A version with a pre-release and a build part, so the checks below show that the dialog, the
    // log and the install call carry it unshortened.
    app.fake_updater().available = "0.2.0-rc.1+build.7";
    LogCapture log(log::Target::Update);
    ScriptedSleep sleep;
    update::Schedule schedule;
    schedule.spawn(app, sleep.sleeper());
    ASSERT_TRUE(sleep.wait_for_sleeps(1));
    sleep.end_one();
    // The check runs on the schedule's thread once the sleep ends, so its dialog is awaited.
    ASSERT_TRUE(app.fake_dialogs().wait_for_dialogs(1, kDeadline));
    const auto dialog = app.fake_dialogs().shown()[0];
    EXPECT_EQ(text_of(dialog), "Update ready | Tessary 0.2.0-rc.1+build.7 is installed. Restart now to use it?");
    ASSERT_TRUE(dialog.buttons.has_value());
    EXPECT_EQ(dialog.buttons->affirmative, "Restart");
    EXPECT_EQ(dialog.buttons->cancel, "Later");
    EXPECT_EQ(dialog.kind, platform::DialogKind::Info);
    EXPECT_EQ(dialog.parent_label, "main");
    EXPECT_THAT(log.records(),
                ElementsAre(Record{spdlog::level::info, kTarget, "update 0.2.0-rc.1+build.7 available, installing"},
                            Record{spdlog::level::info, kTarget, "update 0.2.0-rc.1+build.7 installed"}));
    // "Later" keeps the process; the schedule ends instead of waiting 6 hours.
    app.fake_dialogs().answer(0, false);
    EXPECT_EQ(app.restarts(), 0);
    // A schedule that went on would record its second sleep soon after the check. None within 200
    // ms means that it ended.
    EXPECT_FALSE(sleep.wait_for_sleeps(2, 200ms));
    EXPECT_THAT(sleep.periods(), ElementsAre(15s));

    // Every later check only offers the restart again, without a version and without a request.
    schedule.check(app, update::Mode::Automatic);
    schedule.check(app, update::Mode::Manual);
    // Still the three calls of the first check: an installed update is noticed before the updater
    // is asked again.
    EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check", "install 0.2.0-rc.1+build.7"));
    const auto shown = app.fake_dialogs().shown();
    // The two later checks together add one dialog, not two.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(text_of(shown[1]), "Update ready | An update is installed. Restart now to use it?");
    // Index 1 is the second offer. Accepting it causes the single restart, while the first offer
    // was declined.
    app.fake_dialogs().answer(1, true);
    EXPECT_EQ(app.restarts(), 1);
    // The two records are those of the install itself; the later checks log nothing.
    EXPECT_EQ(log.records().size(), 2u);
  }
}

// The shell's exit: the schedule's real 15-second wait ends at once, no check runs, and a manual
// check asked for afterwards starts nothing.
TEST(UpdateSchedule, StopEndsTheWaitAndStartsNothingAfterwards) {
  // Without this a value in the environment could keep the schedule from starting, and stop would
  // have no wait to end.
  EnvOverride unset(std::nullopt);
  fake::FakeApp app;
  update::Schedule schedule;
  // No sleeper is passed, so the schedule uses its own wait. If stop did not interrupt it, the
  // test would hang for the 15 seconds.
  schedule.spawn(app);
  schedule.stop();  // joins: returns only once the schedule's thread has ended
  schedule.check_now(app);
  EXPECT_THAT(app.fake_updater().calls(), IsEmpty());
  EXPECT_THAT(app.fake_dialogs().shown(), IsEmpty());
}

TEST(UpdateInstalled, ManualInstallRestartsOnlyWhenAsked) {
  {
    fake::FakeApp app;
    update::Schedule schedule;
    app.fake_updater().available = "1.0.0";
    schedule.check(app, update::Mode::Manual);
    // The install is complete when check returns, and the offer is already shown. The restart
    // depends on the answer alone.
    const auto shown = app.fake_dialogs().shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(text_of(shown[0]), "Update ready | Tessary 1.0.0 is installed. Restart now to use it?");
    EXPECT_EQ(app.restarts(), 0);  // never before the user answers
    app.fake_dialogs().answer(0, true);
    EXPECT_EQ(app.restarts(), 1);
  }
}

}  // namespace
}  // namespace tessary
