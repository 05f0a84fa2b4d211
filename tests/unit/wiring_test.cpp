// The rules start-up installs, on the fake backend: set-up, window events, run events and second
// launches.
#include "app/menu.h"
#include "app/wiring.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "quick/quick.h"
#include "fake/test_helpers.h"
#include "site/site.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::wait_until;

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The longest wait for the navigation that the connect loop makes on a thread of its own.
constexpr auto kDeadline = 5s;

// Creates the window through the shell and returns the fake behind it, whose calls() the tests
// read. The check is an EXPECT because an ASSERT returns from its function with no value, which
// does not compile here. Creation leaves nothing in calls(): rows that expect an empty list depend
// on that.
std::shared_ptr<fake::FakeWindow> make_window(fake::FakeApp& app, const std::string& label) {
  EXPECT_TRUE(app.fake_shell().create_window({.label = label, .url = "https://tessary.app/chat"}).has_value());
  return app.fake_shell().fake(label);
}

// Window events ---------------------------------------------------------------------------------

TEST(WindowEventRule, ClosingMainHidesItAndNothingElseIsTouched) {
  using Kind = platform::WindowEvent::Kind;
  // One event on one window. `prevented` is what close_prevented must hold afterwards, and `calls`
  // is the window's whole call list, so an extra call fails the row as a missing one does.
  struct Case {
    const char* label;
    Kind kind;
    bool prevented;
    std::vector<std::string> calls;
  };
  // The windows are told apart by their exact label: "main" and "quick" survive a close request by
  // hiding, while the popups and "Main", with its capital letter, are left to close. Losing the
  // focus hides only the panel, and there is no close to prevent then, so its row expects hide
  // together with false.
  const std::vector<Case> cases = {
      {"main", Kind::CloseRequested, true, {"hide"}},
      {"main", Kind::FocusLost, false, {}},
      // In front again: it stops asking for attention (a banner's urgency hint).
      {"main", Kind::FocusGained, false, {"set_urgent:false"}},
      {"popup-0", Kind::CloseRequested, false, {}},
      {"popup-0", Kind::FocusLost, false, {}},
      {"popup-7", Kind::CloseRequested, false, {}},
      // The panel is never closed: a close request only dismisses it, as losing the focus does.
      {"quick", Kind::CloseRequested, true, {"hide"}},
      {"quick", Kind::FocusLost, false, {"hide"}},
      {"quick", Kind::FocusGained, false, {}},
      {"Main", Kind::CloseRequested, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " event " + std::to_string(static_cast<int>(c.kind)));
    fake::FakeApp app;
    // Declared after the app, so it is destroyed before it: the core's threads must not outlive
    // the app they use.
    app::Core core{{}, {}};
    auto window = make_window(app, c.label);
    // A row about "main" uses its own window for both roles, and any other row gets a separate
    // main as a bystander. Wrapping the literal in std::string compares the text; two const char*
    // would compare addresses.
    auto main = c.label == std::string("main") ? window : make_window(app, "main");
    // Only the kind is filled in. The handler answers by writing close_prevented into this same
    // event, so the rows that expect false need it to start out false.
    platform::WindowEvent event{.kind = c.kind};
    app::on_window_event(core, app, *window, event);
    EXPECT_EQ(event.close_prevented, c.prevented);
    EXPECT_EQ(window->calls(), c.calls);
    // For the rows about main itself the call list was already compared above, and it need not be
    // empty.
    if (window != main) {
      EXPECT_THAT(main->calls(), IsEmpty());
    }
  }
}

TEST(WindowEventRule, AFailedHideStillKeepsMain) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_window(app, "main");
  // The fake still records a hide that fails, so the list below shows that it was tried. The close
  // has to be prevented whatever hide returns: a main that was closed could not be brought back,
  // since a reopen does nothing without one.
  main->fail("hide");
  platform::WindowEvent event{.kind = platform::WindowEvent::Kind::CloseRequested};
  app::on_window_event(core, app, *main, event);
  EXPECT_TRUE(event.close_prevented);
  EXPECT_THAT(main->calls(), ElementsAre("hide"));
}

TEST(WindowEventRule, ClosingMainLeavesItHiddenAndAReopenBringsItBack) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_window(app, "main");
  // Without this check the EXPECT_FALSE below would also pass for a window that had never been
  // shown.
  ASSERT_TRUE(main->visible());
  platform::WindowEvent event{.kind = platform::WindowEvent::Kind::CloseRequested};
  app::on_window_event(core, app, *main, event);
  EXPECT_FALSE(main->visible());
  app::on_run_event(core, app, platform::RunEvent::Reopen);
  EXPECT_TRUE(main->visible());
  // The same pointer as before: the reopen showed the window that was hidden and did not put a new
  // one in its place.
  EXPECT_EQ(app.fake_shell().fake("main"), main);
}

// Run events and second launches ----------------------------------------------------------------

TEST(RunEventRule, OnlyReopenBringsMainForward) {
  struct Case {
    platform::RunEvent event;
    std::vector<std::string> calls;
  };
  // The order of the three calls counts, because the lists are compared element by element. The
  // other run events must leave main without a single call.
  const std::vector<Case> cases = {
      {platform::RunEvent::Reopen, {"unminimize", "show", "set_focus"}},
      {platform::RunEvent::Ready, {}},
      {platform::RunEvent::ExitRequested, {}},
      {platform::RunEvent::Exit, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_window(app, "main");
    // A second window shows that a reopen reaches main only and does not raise whatever else is
    // open.
    auto popup = make_window(app, "popup-0");
    app::on_run_event(core, app, c.event);
    EXPECT_EQ(main->calls(), c.calls);
    EXPECT_THAT(popup->calls(), IsEmpty());
  }
}

// The handler does not look at the window's state first: two reopens of a visible main give the
// same three calls twice, six in all. A visible window may still be minimized or behind others, so
// skipping the calls would lose the reopen.
TEST(RunEventRule, ReopenOfAVisibleMainStillShowsAndFocusesIt) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_window(app, "main");
  ASSERT_TRUE(main->visible());
  app::on_run_event(core, app, platform::RunEvent::Reopen);
  app::on_run_event(core, app, platform::RunEvent::Reopen);
  EXPECT_THAT(main->calls(),
              ElementsAre("unminimize", "show", "set_focus", "unminimize", "show", "set_focus"));
}

// The panel is there as the only other window, to show that a reopen does not turn to it when main
// is missing.
TEST(RunEventRule, ReopenWithoutMainDoesNothing) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto quick = make_window(app, "quick");
  app::on_run_event(core, app, platform::RunEvent::Reopen);
  EXPECT_THAT(quick->calls(), IsEmpty());
}

TEST(SecondLaunch, BringsMainForwardWhateverItsArguments) {
  // None of these lists holds "--quick", the one argument that changes the outcome. "--hidden"
  // keeps main out of sight when the program starts, but not when it is launched a second time.
  const std::vector<std::vector<std::string>> launches = {
      {}, {"--hidden"}, {"--something-else"}, {"--hidden", "extra"}, {"--version"}};
  for (const auto& arguments : launches) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_window(app, "main");
    auto quick = make_window(app, "quick");
    // Main is hidden first so that being visible at the end can only be the launch's work.
    // Clearing the calls then drops this hide from the list, which would otherwise come before
    // "unminimize".
    ASSERT_TRUE(main->hide().has_value());
    main->clear_calls();
    app::on_second_launch(core, app, arguments);
    EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus"));
    EXPECT_TRUE(main->visible());
    EXPECT_THAT(quick->calls(), IsEmpty());
  }
}

// "--quick" is found at any position and wins over "--hidden". Each launch toggles: the first
// shows the panel and the second hides it again.
TEST(SecondLaunch, QuickTogglesThePanelAndLeavesMainAlone) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--quick"},
                                                    std::vector<std::string>{"--hidden", "--quick"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_window(app, "main");
    ASSERT_TRUE(main->hide().has_value());
    main->clear_calls();
    // The toggle needs a panel to act on. Set-up does not run here, so the test builds it itself.
    ASSERT_TRUE(quick::build(app).has_value());
    auto panel = app.fake_shell().fake("quick");
    app::on_second_launch(core, app, arguments);
    EXPECT_TRUE(panel->visible());
    app::on_second_launch(core, app, arguments);
    EXPECT_FALSE(panel->visible());
    // Main was hidden and its list cleared before the launches, so any attempt to bring it forward
    // would show up in one of these two checks.
    EXPECT_THAT(main->calls(), IsEmpty());
    EXPECT_FALSE(main->visible());
  }
}

TEST(SecondLaunch, WithoutMainDoesNothing) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  // The empty argument list would bring main forward if it existed. Without it the launch creates
  // no window either.
  app::on_second_launch(core, app, {});
  EXPECT_THAT(app.fake_shell().windows(), IsEmpty());
}

// Set-up ----------------------------------------------------------------------------------------

class Setup : public ::testing::Test {
 protected:
  // The core's threads use the app: the core goes first.
  fake::FakeApp app_{{"--hidden"}};
  app::Core core_{{}, {}};
};

// Follows a plain start to its end: main is created hidden on the connect page, the loop asks the
// site for robots.txt, and after the 200 it sends main to the chat page.
TEST_F(Setup, CreatesMainAndStartsTheConnectLoop) {
  EnvOverride env(std::nullopt);
  // The answer has to be in place before set-up, which starts the loop on another thread. One is
  // enough, as the loop makes a single request when that succeeds.
  app_.fake_http().script({200});
  const auto outcome = app::setup(core_, app_);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;

  auto main = app_.fake_shell().fake("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec().url, connect::page_url());
  EXPECT_FALSE(main->spec().visible);
  // The bridge grant belongs to the override alone, so a start without the variable adds none.
  EXPECT_THAT(core_.grants.added(), IsEmpty());

  ASSERT_TRUE(main->wait_for_call("navigate:", kDeadline));
  // The navigation can be seen before the loop has finished. The lists below are compared whole,
  // so they are read only once it is no longer connecting.
  ASSERT_TRUE(wait_until([&] { return !core_.connect.connecting(); }));
  EXPECT_THAT(app_.fake_http().requests(), ElementsAre("https://tessary.app/robots.txt"));
  EXPECT_THAT(main->calls(), ElementsAre("navigate:https://tessary.app/chat"));
  // Main and the panel. Set-up creates both, and the panel stays hidden and untouched until it is
  // asked for.
  EXPECT_EQ(app_.fake_shell().windows().size(), 2u);
  auto quick = app_.fake_shell().fake("quick");
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(quick->spec().visible);
  EXPECT_THAT(quick->calls(), IsEmpty());
}

// The override moves everything to its own origin: the grant, the robots.txt request and the page
// opened, which is the root "/" and not "/chat".
TEST_F(Setup, WithTheOverrideGrantsItsOriginAndOpensIt) {
  EnvOverride env("http://127.0.0.1:5173");
  app_.fake_http().script({200});
  const auto outcome = app::setup(core_, app_);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;

  const auto added = core_.grants.added();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].identifier, "desktop-bridge-override");
  // Two patterns for one origin: the bare address and everything below it.
  EXPECT_THAT(added[0].remote_patterns, ElementsAre("http://127.0.0.1:5173", "http://127.0.0.1:5173/*"));

  auto main = app_.fake_shell().fake("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->wait_for_call("navigate:", kDeadline));
  ASSERT_TRUE(wait_until([&] { return !core_.connect.connecting(); }));
  EXPECT_THAT(app_.fake_http().requests(), ElementsAre("http://127.0.0.1:5173/robots.txt"));
  EXPECT_THAT(main->calls(), ElementsAre("navigate:http://127.0.0.1:5173/"));
}

TEST_F(Setup, ARefusedOverrideGrantFailsSetUpBeforeAnyWindow) {
  EnvOverride env("http://127.0.0.1:5173");
  // Takes the identifier that set-up is about to use. Identifiers are unique in the grants, so
  // set-up's own add is refused and its message comes back as set-up's error.
  ASSERT_TRUE(core_.grants.add({.identifier = "desktop-bridge-override"}));
  const auto outcome = app::setup(core_, app_);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "capability desktop-bridge-override is already defined");
  // The grant comes before the windows and the loop, so a refused one leaves nothing half started:
  // no window, no connecting and no request.
  EXPECT_THAT(app_.fake_shell().windows(), IsEmpty());
  EXPECT_FALSE(core_.connect.connecting());
  EXPECT_THAT(app_.fake_http().requests(), IsEmpty());
}

// The identifier is taken here as well, but without the variable set-up never tries to add the
// grant, so there is no clash to fail on.
TEST_F(Setup, WithoutTheVariableATakenOverrideGrantDoesNotMatter) {
  EnvOverride env(std::nullopt);
  ASSERT_TRUE(core_.grants.add({.identifier = "desktop-bridge-override"}));
  app_.fake_http().script({200});
  ASSERT_TRUE(app::setup(core_, app_).has_value());
  auto main = app_.fake_shell().fake("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->wait_for_call("navigate:", kDeadline));
}

TEST_F(Setup, AFailedMainWindowFailsSetUpAndStartsNoLoop) {
  for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(value ? "variable present" : "variable absent");
    EnvOverride env(value);
    // Each round has its own app and core in place of the fixture's, so a grant added in one round
    // cannot be counted in the other.
    fake::FakeApp app;
    app::Core core{{}, {}};
    app.fake_shell().fail_creation(true);
    const auto outcome = app::setup(core, app);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "window creation refused");
    EXPECT_FALSE(core.connect.connecting());
    EXPECT_THAT(app.fake_http().requests(), IsEmpty());
    // With the variable present the grant is already added when the window fails, and set-up does
    // not take it back. That leaves 1 grant, against 0 when the variable is absent.
    EXPECT_EQ(core.grants.added().size(), value ? 1u : 0u);
  }
}

TEST_F(Setup, ThenThePanelTheClickListenerThePermissionRequestAndTheShortcut) {
  EnvOverride env(std::nullopt);
  app_.fake_http().script({200});
  // Must exist before set-up runs, or the shortcut's log line would be missed.
  test::LogCapture root(log::Target::Root);
  ASSERT_TRUE(app::setup(core_, app_).has_value());
  ASSERT_NE(app_.fake_shell().fake("quick"), nullptr);
  EXPECT_EQ(app_.fake_notifications().listeners(), 1);
  EXPECT_THAT(app_.fake_shortcuts().registered(), ElementsAre("Alt+Space"));
  EXPECT_THAT(root.records(),
              Contains(test::Record{spdlog::level::info, "tessary_desktop_lib", "quick chat shortcut: Alt+Space"}));
  // Read without waiting, so the permission request has to be answered by the time set-up returns.
  EXPECT_EQ(app_.fake_notifications().permission_answers.load(), 1);
}

TEST_F(Setup, ShowsTheLoginItemsRealStateInTheMenu) {
  EnvOverride env(std::nullopt);
  app_.fake_http().script({200});
  auto menu = app::build_menu(app_);
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  // The menu has to be installed before set-up, which corrects the tick in the installed menu.
  app_.fake_menus().install(*menu);
  // Enabled after the menu was built, so it falls to set-up to bring the tick in line with the
  // login item.
  app_.fake_login_item().set_enabled(true);
  ASSERT_TRUE(app::setup(core_, app_).has_value());
  EXPECT_THAT(app_.fake_menus().checks(), ElementsAre(std::pair<std::string, bool>{"open-at-login", true}));
}

TEST(SetupWithQuick, StartsWithThePanelShownAndMainHidden) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app{{"--quick"}};
  app::Core core{{}, {}};
  app.fake_http().script({200});
  ASSERT_TRUE(app::setup(core, app).has_value());
  // "--quick" alone keeps main hidden; "--hidden" is not needed beside it.
  EXPECT_FALSE(app.fake_shell().fake("main")->spec().visible);
  EXPECT_TRUE(app.fake_shell().fake("quick")->visible());
  EXPECT_TRUE(wait_until([&] { return !core.connect.connecting(); }));
}

TEST(SetupShortcut, ARefusedOrMissingShortcutIsLoggedAndSetUpGoesOn) {
  struct Case {
    platform::ErrorKind kind;
    std::string why;
    // Records that must be present. Other lines may be logged around them, and their order is not
    // checked.
    std::vector<test::Record> logged;
  };
  // The refusal's text ends up inside the log lines: after "could not register Alt+Space: " in the
  // warning and between the brackets of "none (…)" in the info line. The kind decides whether the
  // warning is written at all.
  const std::vector<Case> cases{
      // Another program holds every key tried: something to look into, then none in force.
      {platform::ErrorKind::Refused, "the X server refused the key grab",
       {{spdlog::level::warn, "tessary_desktop_lib", "could not register Alt+Space: the X server refused the key grab"},
        {spdlog::level::info, "tessary_desktop_lib", "quick chat shortcut: none (the X server refused the key grab)"}}},
      // The session has no global key grab at all: how it is, said at info, and no warning.
      {platform::ErrorKind::Unavailable, "Wayland has no global key grab",
       {{spdlog::level::info, "tessary_desktop_lib", "quick chat shortcut: none (Wayland has no global key grab)"}}},
  };
  EnvOverride env(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fake::FakeApp app;
    app::Core core{{}, {}};
    app.fake_http().script({200});
    app.fake_shortcuts().refusal = c.why;
    app.fake_shortcuts().refusal_kind = c.kind;
    test::LogCapture root(log::Target::Root);
    ASSERT_TRUE(app::setup(core, app).has_value());
    for (const auto& record : c.logged) EXPECT_THAT(root.records(), Contains(record));
    // Checks the whole capture, so a warning from any other step of set-up would fail this case
    // too.
    if (c.kind == platform::ErrorKind::Unavailable) {
      EXPECT_THAT(root.records(), ::testing::Not(Contains(::testing::Field(&test::Record::level, spdlog::level::warn))));
    }
    // The menu's way in still works.
    app::on_shortcut(core, app, "Alt+Space", platform::ShortcutState::Pressed);
    // Set-up built the panel although no key was registered, so a press handed straight to the
    // handler still shows it.
    EXPECT_TRUE(app.fake_shell().fake("quick")->visible());
  }
}

TEST_F(Setup, AFailedPanelOrClickListenerFailsSetUpThere) {
  EnvOverride env(std::nullopt);
  app_.fake_http().script({200});
  {
    fake::FakeApp app;
    app::Core core{{}, {}};
    // Only the panel's creation fails. Main is created before it, so set-up gets further here than
    // when every window is refused.
    app.fake_shell().fail_creation_of("quick");
    const auto outcome = app::setup(core, app);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "window creation refused");
    // The panel comes before the click listener and the shortcut, so neither of them has been
    // reached.
    EXPECT_EQ(app.fake_notifications().listeners(), 0);
    EXPECT_THAT(app.fake_shortcuts().registered(), IsEmpty());
    ASSERT_TRUE(wait_until([&] { return !core_.connect.connecting(); }));
  }
  app_.fake_notifications().listen_refusal = "no session bus";
  const auto outcome = app::setup(core_, app_);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "no session bus");
  // The listener is refused after the panel was made, so the panel exists. The shortcut and the
  // permission request come later and never happen.
  EXPECT_NE(app_.fake_shell().fake("quick"), nullptr);
  EXPECT_THAT(app_.fake_shortcuts().registered(), IsEmpty());
  EXPECT_EQ(app_.fake_notifications().permission_answers.load(), 0);
}

TEST(ShortcutHandler, APressTogglesThePanelAndAReleaseDoesNothing) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  ASSERT_TRUE(quick::build(app).has_value());
  auto panel = app.fake_shell().fake("quick");
  // A release on an untouched panel must cause no call at all, not even a hide that would change
  // nothing.
  app::on_shortcut(core, app, "Alt+Space", platform::ShortcutState::Released);
  EXPECT_THAT(panel->calls(), IsEmpty());
  app::on_shortcut(core, app, "Alt+Space", platform::ShortcutState::Pressed);
  EXPECT_TRUE(panel->visible());
  // The release that ends a press must not toggle again, or the panel would vanish as soon as the
  // key came up.
  app::on_shortcut(core, app, "Alt+Space", platform::ShortcutState::Released);
  EXPECT_TRUE(panel->visible());
  app::on_shortcut(core, app, "Alt+Space", platform::ShortcutState::Pressed);
  EXPECT_FALSE(panel->visible());
}

// The shortcut's registration -----------------------------------------------------------------

struct RegistrationCase {
  const char* name;
  // Nothing means no setting, and the shell's own keys are used. An empty text is a setting too,
  // and turns the shortcut off.
  std::optional<std::string> setting;
  platform::Result<std::string> portal;         // the portal's answer
  // Keys the fake refuses to grab, as if another program held them. Any other grab succeeds.
  std::vector<std::string> refused_grabs;
  std::optional<std::string> portal_trigger;  // what the portal is offered; nothing: not asked
  std::vector<std::string> grabs;             // every grab tried, in order
  std::string in_force;                       // the log line's rest
  std::string menu;                           // the quick item's label
};

TEST(ShortcutRegistration, ThePortalFirstThenAltSpaceThenTheFallback) {
  using platform::ErrorKind;
  // The kind of the portal's failure decides what follows. Unavailable, or a plain failure, leads
  // on to grabbing the key directly. Refused means the user said no, and then no grab may go round
  // that answer.
  const platform::Result<std::string> unavailable = platform::fail(ErrorKind::Unavailable, "no portal");
  // One key is written in three ways: the setting "<Super>space" is offered to the portal as
  // "LOGO+space" and grabbed and shown as "Super+Space". The fallback Ctrl+Alt+Space is tried only
  // when there is no setting: with Alt+Space held the grabs are both keys in turn, but with a
  // chosen key held they stop at that one.
  const std::vector<RegistrationCase> cases = {
      {"no portal: Alt+Space grabbed", std::nullopt, unavailable, {}, "ALT+space", {"Alt+Space"}, "Alt+Space",
       "Ask Tessary… (Alt+Space)"},
      {"no portal, Alt+Space held: the fallback", std::nullopt, unavailable, {"Alt+Space"}, "ALT+space",
       {"Alt+Space", "Ctrl+Alt+Space"}, "Ctrl+Alt+Space", "Ask Tessary… (Ctrl+Alt+Space)"},
      {"no portal, both held: none", std::nullopt, unavailable, {"Alt+Space", "Ctrl+Alt+Space"}, "ALT+space",
       {"Alt+Space", "Ctrl+Alt+Space"}, "none (another program holds Ctrl+Alt+Space)", "Ask Tessary…"},
      {"the portal names the key it bound", std::nullopt, std::string("Press Super+Q"), {}, "ALT+space", {},
       "Press Super+Q", "Ask Tessary… (Press Super+Q)"},
      {"the portal names none: the preferred one", std::nullopt, std::string(), {}, "ALT+space", {}, "Alt+Space",
       "Ask Tessary… (Alt+Space)"},
      {"the user declined at the portal: none, no grab", std::nullopt,
       platform::fail(ErrorKind::Refused, "the user cancelled it"), {}, "ALT+space", {},
       "none (the desktop's shortcut portal bound none: the user cancelled it)", "Ask Tessary…"},
      {"a failing portal: the grab", std::nullopt, platform::fail("the portal refused the call: boom"), {},
       "ALT+space", {"Alt+Space"}, "Alt+Space", "Ask Tessary… (Alt+Space)"},
      {"the setting's key, through the portal", "<Control><Shift>k", std::string(), {}, "CTRL+SHIFT+k", {},
       "Ctrl+Shift+K", "Ask Tessary… (Ctrl+Shift+K)"},
      {"the setting's key held: no other key instead", "<Super>space", unavailable, {"Super+Space"},
       "LOGO+space", {"Super+Space"}, "none (another program holds Super+Space)", "Ask Tessary…"},
      {"the setting empty: nothing asked", "", unavailable, {}, std::nullopt, {},
       "none (turned off by the setting \"shortcut\")", "Ask Tessary…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    auto menu = app::build_menu(app);
    ASSERT_TRUE(menu.has_value());
    // Installed before the registration, which writes the key in force into the label of this
    // menu's quick item.
    app.fake_menus().install(*menu);
    app.fake_shortcuts().portal_answer = c.portal;
    app.fake_shortcuts().refused = c.refused_grabs;
    test::LogCapture root(log::Target::Root);
    app::register_shortcut(app, c.setting);

    const auto binds = app.fake_shortcuts().portal_binds();
    // The portal is asked exactly once, even when it then fails. The ASSERT on the size guards the
    // binds[0] reads below it.
    if (c.portal_trigger) {
      ASSERT_EQ(binds.size(), 1u);
      EXPECT_EQ(binds[0].preferred_trigger, *c.portal_trigger);
      EXPECT_EQ(binds[0].id, "quick-chat");
      EXPECT_EQ(binds[0].description, "Ask Tessary");
    } else {
      EXPECT_TRUE(binds.empty());
    }
    // Counts the refused grabs as well as the successful one, so a held Alt+Space still stands
    // first in the list.
    EXPECT_EQ(app.fake_shortcuts().attempted(), c.grabs);
    // Warnings may be logged as well, so only the lines that name the result are kept. There must
    // be exactly one, whichever way the registration went.
    std::vector<std::string> in_force;
    for (const auto& record : root.records())
      if (record.text.starts_with("quick chat shortcut: ")) in_force.push_back(record.text);
    EXPECT_THAT(in_force, ElementsAre("quick chat shortcut: " + c.in_force));
    // Kept in a local because `item` points into this menu's items.
    const auto shown = app.fake_menus().menu();
    const auto* item = platform::find_item(shown->items, "quick");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label, c.menu);
  }
}

// A setting that cannot be read is treated as if there were none, unlike a readable key that is
// held, which is never replaced. Here "<Alt>" is a modifier and "space+k" is left as the key's
// name, where the "+" is not allowed.
TEST(ShortcutRegistration, ASettingThatIsNoKeyIsSaidAndTheShellsOwnIsUsed) {
  fake::FakeApp app;
  test::LogCapture root(log::Target::Root);
  app::register_shortcut(app, "<Alt>space+k");
  EXPECT_THAT(app.fake_shortcuts().registered(), ElementsAre("Alt+Space"));
  EXPECT_THAT(root.records(),
              Contains(test::Record{spdlog::level::warn, "tessary_desktop_lib",
                                    "ignoring the setting \"shortcut\": \"<Alt>space+k\" is not a key combination: "
                                    "a key is named with letters, digits and \"_\" only"}));
}

TEST(ShortcutRegistration, SetUpReadsTheSettingsFile) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tessary-wiring-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before set-up reads it.
  std::ofstream(dir / "settings.json") << R"({"shortcut":"<Control><Alt>j"})";
  {
    EnvOverride env(std::nullopt);
    fake::FakeApp app{{"--hidden"}};
    app::Core core{{}, {}, dir / "settings.json"};
    app.fake_http().script({200});
    ASSERT_TRUE(app::setup(core, app).has_value());
    // The settings keep the text as the file has it. Only the registration turns "<Control><Alt>j"
    // into "Ctrl+Alt+J".
    EXPECT_EQ(core.settings.shortcut, "<Control><Alt>j");
    EXPECT_THAT(app.fake_shortcuts().registered(), ElementsAre("Ctrl+Alt+J"));
    // Lets the connect loop finish before this scope destroys the core and the app.
    EXPECT_TRUE(wait_until([&] { return !core.connect.connecting(); }));
  }
  // Outside the inner scope, so the core that was given a file in this directory is gone before
  // the directory is.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessary
