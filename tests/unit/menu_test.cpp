// The menu bar, its actions and the Open at Login check mark, on the fake backend.
#include "app/menu.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <set>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "permissions/permissions.h"
#include "platform/menu.h"
#include "quick/quick.h"

namespace tessary {
namespace {

using platform::Menu;
using platform::MenuItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = MenuItem::Kind;

// Flattens one level of a menu into strings so that a whole bar or submenu can be compared in
// order with a single matcher. A separator becomes "-", which keeps its position visible in the
// comparison. Submenus contribute their own label only, since their children are not visited, and
// the leading underscore of a label such as "_Go" is kept.
std::vector<std::string> labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.kind == Kind::Separator ? "-" : item.label);
  return out;
}

// The menu actions look for the window labelled "main", so a test that expects an action to take
// effect has to call this first. The returned fake is the handle through which tests read the
// recorded calls and inject failures. A failed creation is reported but does not stop the test.
std::shared_ptr<fake::FakeWindow> make_main(fake::FakeApp& app, std::string url = "https://tessary.app/chat") {
  EXPECT_TRUE(app.fake_shell().create_window({.label = "main", .url = url}).has_value());
  return app.fake_shell().fake("main");
}

// Building ---------------------------------------------------------------------------------------

TEST(BuildMenu, AddsTheEntriesBeforeQuitGoBeforeViewAndHelpBeforeAbout) {
  fake::FakeApp app;
  auto menu = app::build_menu(app);
  ASSERT_TRUE(menu.has_value()) << menu.error().message;
  // The standard bar has six menus; the build inserts Go at index 3, which pushes View, Window and
  // Help one place to the right.
  EXPECT_THAT(labels(menu->items), ElementsAre("_Tessary", "_File", "_Edit", "_Go", "_View", "_Window", "_Help"));
  // The standard application menu holds Quit alone, so the five entries ahead of it, separator
  // included, come from the build.
  EXPECT_THAT(labels(menu->items[0].items),
              ElementsAre("Preferences…", "Check for Updates…", "Open at Login", "Reset Site Permissions", "-", "Quit"));

  const MenuItem& go = menu->items[3];
  EXPECT_EQ(go.kind, Kind::Submenu);
  EXPECT_TRUE(go.enabled);
  // Spells out one row per item. Since enabled defaults to true, only the greyed-out rows have to
  // state it; the separator row is compared too and counts as enabled.
  struct Expected {
    Kind kind;
    const char* id;
    const char* label;
    const char* accelerator;
    bool enabled = true;
  };
  // A first page has no history: Back and Forward start greyed out.
  const std::vector<Expected> expected = {
      {Kind::Plain, "back", "Back", "CmdOrCtrl+[", false},
      {Kind::Plain, "forward", "Forward", "CmdOrCtrl+]", false},
      {Kind::Plain, "reload", "Reload", "CmdOrCtrl+R"},
      {Kind::Separator, "", "", ""},
      {Kind::Plain, "home", "Chat", "CmdOrCtrl+Shift+H"},
      {Kind::Plain, "quick", "Ask Tessary\u2026", ""},
      {Kind::Plain, "copy-url", "Copy Page Link", "CmdOrCtrl+Shift+C"},
  };
  // Fatal on purpose: the loop below indexes go.items by the size of the expected table and would
  // read past the end of a shorter menu.
  ASSERT_EQ(go.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(go.items[i].kind, expected[i].kind);
    EXPECT_EQ(go.items[i].id, expected[i].id);
    EXPECT_EQ(go.items[i].label, expected[i].label);
    EXPECT_EQ(go.items[i].accelerator, expected[i].accelerator);
    EXPECT_EQ(go.items[i].enabled, expected[i].enabled);
  }

  // Looks items up by id at any depth, so these checks don't depend on where the entries sit. The
  // pointers refer into menu->items and hold only while that vector is left unchanged.
  const MenuItem* updates = platform::find_item(menu->items, "check-updates");
  const MenuItem* login = platform::find_item(menu->items, "open-at-login");
  ASSERT_TRUE(updates && login);
  EXPECT_EQ(updates->kind, Kind::Plain);
  EXPECT_TRUE(updates->accelerator.empty());
  EXPECT_EQ(login->kind, Kind::Check);
  // A freshly built menu starts unchecked whatever the login service says; the real state arrives
  // only through sync_open_at_login.
  EXPECT_FALSE(login->checked);
  // The labels carry the single ellipsis character, never three dots.
  EXPECT_EQ(updates->label.find("..."), std::string::npos);

  const MenuItem* help = platform::find_item(menu->items, "help");
  ASSERT_TRUE(help);
  // The standard Help menu contains only About at index 0. Three items are put ahead of it, so
  // About ends up at index 3, still carrying its role.
  EXPECT_THAT(labels(help->items), ElementsAre("Tessary Help", "Log Diagnostics", "-", "About Tessary"));
  EXPECT_EQ(help->items[0].id, "help-page");
  EXPECT_EQ(help->items[1].id, "diagnostics");
  EXPECT_EQ(help->items[3].role, platform::MenuRole::About);
}

// A first item that is not a submenu makes the build skip the application entries rather than
// fail. Both bars have three items, so inserting Go at index 3 equals appending it: an index equal
// to the size is still valid.
TEST(BuildMenu, WithoutAnApplicationMenuTheRestIsStillBuilt) {
  struct Case {
    const char* name;
    Menu standard;
    std::vector<std::string> top;
  };
  const std::vector<Case> cases = {
      {"first item is plain",
       Menu{{MenuItem::plain("x", "X"), MenuItem::submenu("file", "File", {}), MenuItem::submenu("edit", "Edit", {})}},
       {"X", "File", "Edit", "_Go"}},
      {"three menus, Go goes last",
       Menu{{MenuItem::submenu("a", "A", {MenuItem::plain("about", "About")}), MenuItem::submenu("b", "B", {}),
             MenuItem::submenu("c", "C", {})}},
       {"A", "B", "C", "_Go"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    auto menu = app::build_menu_from(app, c.standard);
    ASSERT_TRUE(menu.has_value()) << menu.error().message;
    EXPECT_EQ(labels(menu->items), c.top);
    // Ties the presence of the application entries to the kind of the first item: the plain "X"
    // gives no "check-updates", while submenu "A" receives it.
    EXPECT_EQ(platform::find_item(menu->items, "check-updates") != nullptr, c.standard.items[0].is_submenu());
  }
}

TEST(BuildMenu, AMenuBarWithoutRoomFailsTheBuild) {
  {
    // An empty menu bar: no application menu, and no room for Go at index 3.
    fake::FakeApp app;
    // The missing application menu is tolerated here as well; what fails is the insertion of Go,
    // because 3 is greater than the size 0. The insertion's error text reaches the caller
    // unchanged.
    const auto menu = app::build_menu_from(app, Menu{});
    ASSERT_FALSE(menu.has_value());
    EXPECT_EQ(menu.error().message, "cannot insert at 3 into a menu of 0 items");
  }
  {
    // Two menus: no room for Go at index 3.
    fake::FakeApp app;
    // Here the application menu exists, so the failure comes from Go alone: index 3 is beyond a
    // size of 2.
    EXPECT_FALSE(app::build_menu_from(app, Menu{{MenuItem::submenu("app", "Tessary", {}), MenuItem::submenu("b", "B", {})}})
                     .has_value());
  }
}

// The standard items, each carried out by the backend through its role.
TEST(StandardMenu, TheMenusTheirItemsRolesAndKeys) {
  using platform::MenuRole;
  // Uses plain C strings so that the same struct serves for the table of literals and for the rows
  // gathered from the built menu.
  struct Expected {
    const char* menu;
    const char* id;
    const char* label;
    MenuRole role;
    const char* accelerator;
  };
  const std::vector<Expected> expected = {
      {"app", "quit", "Quit", MenuRole::Quit, "CmdOrCtrl+Q"},
      {"file", "close-window", "Close Window", MenuRole::CloseWindow, "CmdOrCtrl+W"},
      {"edit", "undo", "Undo", MenuRole::Undo, "CmdOrCtrl+Z"},
      {"edit", "redo", "Redo", MenuRole::Redo, "CmdOrCtrl+Shift+Z"},
      {"edit", "", "-", MenuRole::None, ""},
      {"edit", "cut", "Cut", MenuRole::Cut, "CmdOrCtrl+X"},
      {"edit", "copy", "Copy", MenuRole::Copy, "CmdOrCtrl+C"},
      {"edit", "paste", "Paste", MenuRole::Paste, "CmdOrCtrl+V"},
      {"edit", "select-all", "Select All", MenuRole::SelectAll, "CmdOrCtrl+A"},
      {"view", "fullscreen", "Full Screen", MenuRole::FullScreen, "F11"},
      {"window", "minimize", "Minimize", MenuRole::Minimize, ""},
      {"window", "maximize", "Maximize", MenuRole::Maximize, ""},
      {"help", "about", "About Tessary", MenuRole::About, ""},
  };
  const Menu menu = app::standard_menu("Tessary");
  EXPECT_THAT(labels(menu.items), ElementsAre("_Tessary", "_File", "_Edit", "_View", "_Window", "_Help"));
  // Each menu's access key is a different letter.
  std::set<char> keys;
  // Lowercasing first makes "_File" and "_format" count as a clash. The second member of insert's
  // result is false for a letter already in the set; the six menus yield t, f, e, v, w and h.
  for (const auto& top : menu.items) {
    ASSERT_TRUE(top.label.starts_with("_")) << top.label;
    EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(top.label[1]))).second) << top.label;
  }
  // These rows borrow c_str() pointers from the strings inside menu, so menu must outlive them and
  // stay unmodified until the comparisons are done.
  std::vector<Expected> found;
  for (const auto& top : menu.items) {
    // A top-level item of another kind would add no rows and only show up as a puzzling size
    // mismatch, so the kind is checked first.
    ASSERT_EQ(top.kind, Kind::Submenu) << top.label;
    for (const auto& item : top.items)
      found.push_back({top.id.c_str(), item.id.c_str(), item.kind == Kind::Separator ? "-" : item.label.c_str(),
                       item.role, item.accelerator.c_str()});
  }
  // Must hold before the loop, which indexes both vectors. The rows come in bar order and then
  // item order, so a moved item fails as surely as a missing one.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Compares the text; EXPECT_EQ on two const char pointers would compare addresses, which
    // differ here even for equal strings.
    EXPECT_STREQ(found[i].menu, expected[i].menu);
    EXPECT_STREQ(found[i].id, expected[i].id);
    EXPECT_STREQ(found[i].label, expected[i].label);
    EXPECT_EQ(found[i].role, expected[i].role);
    EXPECT_STREQ(found[i].accelerator, expected[i].accelerator);
  }
  // The product's name is the application menu's and About's.
  EXPECT_EQ(app::standard_menu("Other").items[0].label, "_Other");
  EXPECT_EQ(app::standard_menu("Other").items.back().items[0].label, "About Other");
}

// Traces the bounds of insertion: [A, S] takes F at 0 and becomes [F, A, S]; index 3 equals the
// size and appends L; index 5 exceeds the size 4, is refused and leaves the list as it was.
TEST(MenuModel, InsertAndFind) {
  std::vector<MenuItem> items = {MenuItem::plain("a", "A"), MenuItem::submenu("s", "S", {MenuItem::check("deep", "D", true)})};
  EXPECT_TRUE(platform::insert_at(items, 0, MenuItem::plain("first", "F")).has_value());
  EXPECT_TRUE(platform::insert_at(items, 3, MenuItem::plain("last", "L")).has_value());
  EXPECT_FALSE(platform::insert_at(items, 5, MenuItem::plain("far", "Far")).has_value());
  EXPECT_THAT(labels(items), ElementsAre("F", "A", "S", "L"));
  // "deep" sits inside submenu S, so finding it shows that the search descends; "s" shows that
  // submenus themselves can be found as well.
  ASSERT_NE(platform::find_item(items, "deep"), nullptr);
  EXPECT_TRUE(platform::find_item(items, "deep")->checked);
  EXPECT_EQ(platform::find_item(items, "s")->kind, Kind::Submenu);
  EXPECT_EQ(platform::find_item(items, "nothing"), nullptr);
  // Separators carry no id and are never found by the empty one.
  items.push_back(MenuItem::separator());
  EXPECT_EQ(platform::find_item(items, ""), nullptr);
}

// Menu events ------------------------------------------------------------------------------------

TEST(OnMenuEvent, MainWindowActions) {
  // One menu event and its full effect: calls holds what the window recorded, in order, and
  // clipboard what was written through the shell. Both are compared whole, so an extra call fails
  // too.
  struct Case {
    const char* id;
    std::string url;
    std::vector<std::string> calls;
    std::vector<std::string> clipboard;
  };
  // Copying goes two ways: a script run in the page and a direct clipboard write. The script needs
  // the URL as a quoted literal, so the quote, backslash and newline in a"b\c are escaped there,
  // while the direct write gets the raw text. Ids match case-sensitively, so "Back" does nothing,
  // and unknown ids are ignored without a log record.
  const std::vector<Case> cases = {
      {"back", "https://tessary.app/chat", {"eval:history.back()"}, {}},
      {"forward", "https://tessary.app/chat", {"eval:history.forward()"}, {}},
      {"home", "tessary-shell://app/connect.html", {"navigate:https://tessary.app/chat"}, {}},
      {"copy-url", "https://tessary.app/chat?q=a\"b\\c\n",
       {"eval:navigator.clipboard.writeText(\"https://tessary.app/chat?q=a\\\"b\\\\c\\n\")"},
       {"https://tessary.app/chat?q=a\"b\\c\n"}},
      {"copy-url", "tessary-shell://app/connect.html",
       {"eval:navigator.clipboard.writeText(\"tessary-shell://app/connect.html\")"},
       {"tessary-shell://app/connect.html"}},
      {"no-such-item", "https://tessary.app/chat", {}, {}},
      {"Back", "https://tessary.app/chat", {}, {}},
  };
  test::EnvOverride env(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " on " + c.url);
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_main(app);
    // Replaces the URL the window reports after creation; this is the value that copy-url reads.
    main->set_url(c.url);
    // Starts capturing after the setup, so the records belong to the action alone.
    test::LogCapture log(log::Target::Root);
    app::on_menu_event(core, app, c.id);
    EXPECT_EQ(main->calls(), c.calls);
    EXPECT_EQ(app.fake_shell().clipboard_writes(), c.clipboard);
    EXPECT_THAT(log.records(), IsEmpty());
  }
}

TEST(OnMenuEvent, AskTessaryTogglesThePanelAndCheckForUpdatesChecksAtOnce) {
  test::EnvOverride env(std::nullopt);
  fake::FakeApp app;
  app::Core core{{}, {}};
  make_main(app);
  // The toggle works on an existing panel, so it has to be built before the first event. It
  // registers as the window labelled "quick", which is how the fake is fetched next.
  ASSERT_TRUE(quick::build(app).has_value());
  auto panel = app.fake_shell().fake("quick");
  app::on_menu_event(core, app, "quick");
  EXPECT_TRUE(panel->visible());
  app::on_menu_event(core, app, "quick");
  EXPECT_FALSE(panel->visible());

  // A manual check: it reports even when nothing is newer.
  app::on_menu_event(core, app, "check-updates");
  // The result arrives asynchronously, hence the wait of up to five seconds. It is fatal on
  // timeout because the next line reads the first dialog.
  ASSERT_TRUE(app.fake_dialogs().wait_for_dialogs(1, std::chrono::seconds(5)));
  EXPECT_EQ(app.fake_dialogs().shown()[0].text, "Tessary is up to date.");
  EXPECT_THAT(app.fake_updater().calls(), ElementsAre("obtain", "check"));
}

TEST(OnMenuEvent, ResetSitePermissionsForgetsTheAnswersThePromptsKept) {
  test::EnvOverride env(std::string("https://chat.example/chat"));
  const auto file = std::filesystem::temp_directory_path() /
                    ("tessary-menu-reset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".json");
  // Answers persist in this file, so one left by an earlier run would be loaded into the store and
  // blur the result.
  std::filesystem::remove(file);
  fake::FakeApp app;
  app::Core core{{}, file};
  auto* prompts = &core.prompts;
  // Seeds an allowed camera for the origin, written without a trailing slash; the request below
  // names the same origin with one.
  prompts->store().remember("https://chat.example", {platform::PermissionKind::Camera}, true);
  const platform::PermissionRequest camera{"main", "https://chat.example/", {platform::PermissionKind::Camera}};

  // Every other item leaves the answers alone.
  auto main = make_main(app);
  app::on_menu_event(core, app, app::menu_id::kBack);
  EXPECT_THAT(main->calls(), ElementsAre("eval:history.back()"));
  EXPECT_EQ(prompts->store().answer("https://chat.example", platform::PermissionKind::Camera), true);

  app::on_menu_event(core, app, app::menu_id::kResetPermissions);
  // nullopt means that no answer is kept, which differs from false, a remembered refusal.
  EXPECT_EQ(prompts->store().answer("https://chat.example", platform::PermissionKind::Camera), std::nullopt);
  // Opens a second store on the same file to show that the reset reached the disk and not just the
  // store in memory.
  EXPECT_EQ(permissions::PermissionStore(file).answer("https://chat.example", platform::PermissionKind::Camera),
            std::nullopt);
  // The next request asks the user again.
  prompts->on_request(app, camera, [](bool) {});
  EXPECT_EQ(app.fake_dialogs().shown().size(), 1u);
  std::filesystem::remove(file);
}

TEST(OnMenuEvent, HomeGoesToTheOverriddenStartUrl) {
  // The override is used exactly as given, with its http scheme, port and query intact.
  test::EnvOverride env(std::string("http://127.0.0.1:5000/chat?x=1"));
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_main(app);
  app::on_menu_event(core, app, "home");
  EXPECT_THAT(main->calls(), ElementsAre("navigate:http://127.0.0.1:5000/chat?x=1"));
}

TEST(OnMenuEvent, WithoutAMainWindowNothingHappensAndNothingIsLogged) {
  for (const char* id : {"back", "forward", "home", "copy-url", "diagnostics"}) {
    SCOPED_TRACE(id);
    fake::FakeApp app;
    app::Core core{{}, {}};
    // Another window is present on purpose: an action that fell back to whatever window exists
    // would leave calls on it.
    EXPECT_TRUE(app.fake_shell().create_window({.label = "popup-0", .url = "https://tessary.app/"}).has_value());
    test::LogCapture root(log::Target::Root);
    // The diagnostics entry has a log target of its own, so capturing the root target alone could
    // miss its output.
    test::LogCapture diagnostics(log::Target::Diagnostics);
    app::on_menu_event(core, app, id);
    EXPECT_THAT(app.fake_shell().fake("popup-0")->calls(), IsEmpty());
    EXPECT_THAT(app.fake_shell().clipboard_writes(), IsEmpty());
    EXPECT_THAT(root.records(), IsEmpty());
    EXPECT_THAT(diagnostics.records(), IsEmpty());
  }
}

TEST(OnMenuEvent, FailedActionsAreLoggedAsWarnings) {
  using test::Record;
  const auto warn = spdlog::level::warn;
  // Each row breaks one step and expects exactly one warning, built from the item's id and the
  // reason of the failed step. copy-url has three rows because reading the URL, running the script
  // and writing the clipboard can each fail.
  struct Case {
    const char* id;
    const char* failing;  // window operation, or "url" / "clipboard"
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      {"back", "eval", {{warn, "tessary_desktop_lib", "menu action back failed: eval failed"}}},
      {"forward", "eval", {{warn, "tessary_desktop_lib", "menu action forward failed: eval failed"}}},
      {"home", "navigate", {{warn, "tessary_desktop_lib", "menu action home failed: navigate failed"}}},
      {"copy-url", "url", {{warn, "tessary_desktop_lib", "menu action copy-url failed: no URL"}}},
      {"copy-url", "eval", {{warn, "tessary_desktop_lib", "menu action copy-url failed: eval failed"}}},
      {"copy-url", "clipboard", {{warn, "tessary_desktop_lib", "menu action copy-url failed: clipboard refused"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " with " + c.failing);
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_main(app);
    // "url" and "clipboard" are not window operations: the first is simulated by a window that
    // reports no URL, the second by the shell refusing writes. Other names go to the window's own
    // failure switch. All are set after make_main, so creating the window is unaffected.
    if (std::string(c.failing) == "url") main->set_url(std::nullopt);
    else if (std::string(c.failing) == "clipboard") app.fake_shell().fail_clipboard(true);
    else main->fail(c.failing);
    test::LogCapture log(log::Target::Root);
    app::on_menu_event(core, app, c.id);
    EXPECT_EQ(log.records(), c.records);
  }
}

// Open at Login ------------------------------------------------------------------------------------

struct LoginFixture {
  fake::FakeApp app;
  app::Core core{{}, {}};
  LoginFixture() {
    auto menu = app::build_menu(app);
    EXPECT_TRUE(menu.has_value());
    app.fake_menus().install(*menu);
  }
  // Reads the installed menu anew on each call, so it sees marks set after construction. The item
  // must exist: the lookup's result is dereferenced unchecked.
  bool mark() {
    auto menu = app.fake_menus().menu();
    return platform::find_item(menu->items, "open-at-login")->checked;
  }
};

TEST(OpenAtLogin, SyncShowsTheServicesState) {
  for (bool enabled : {true, false}) {
    LoginFixture f;
    f.app.fake_login_item().set_enabled(enabled);
    app::sync_open_at_login(f.app);
    EXPECT_EQ(f.mark(), enabled);
  }
  // An unreadable state shows unchecked, silently.
  LoginFixture f;
  // Sets the mark first, so that finding it unchecked after the failing read shows a real change
  // and not just the initial state.
  f.app.fake_login_item().set_enabled(true);
  app::sync_open_at_login(f.app);
  f.app.fake_login_item().fail("is_enabled", "no autostart directory");
  test::LogCapture log(log::Target::Root);
  app::sync_open_at_login(f.app);
  EXPECT_FALSE(f.mark());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(OpenAtLogin, SyncStopsQuietlyWithoutTheCheckItem) {
  // The three ways the check item can be absent: no menu installed, a menu without the id, and the
  // right id on an item of another kind.
  struct Case {
    const char* name;
    std::optional<Menu> menu;
  };
  const std::vector<Case> cases = {
      {"no menu", std::nullopt},
      {"no such item", Menu{{MenuItem::submenu("app", "Tessary", {})}}},
      {"not a check item", Menu{{MenuItem::submenu("app", "Tessary", {MenuItem::plain("open-at-login", "Open at Login")})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    app.fake_menus().install(c.menu);
    app.fake_login_item().set_enabled(true);
    app::sync_open_at_login(app);
    // checks() records attempts to set a mark, so an empty list means none was tried, although the
    // service is enabled and there would be something to show.
    EXPECT_THAT(app.fake_menus().checks(), IsEmpty());
  }
  // A refused mark is dropped.
  LoginFixture f;
  f.app.fake_menus().fail_set_checked(true);
  test::LogCapture log(log::Target::Root);
  app::sync_open_at_login(f.app);
  // The attempt is recorded even though it is refused; there is one try, no repeat and no log
  // record.
  EXPECT_EQ(f.app.fake_menus().checks().size(), 1u);
  EXPECT_THAT(log.records(), IsEmpty());
}

// A toggle reads the state, asks for the opposite, then reads again and shows that second answer.
// When enabling fails from off, the second read still says off, so the mark stays unchecked and
// never shows a state the service did not reach.
TEST(OpenAtLogin, ToggleFollowsTheService) {
  using test::Record;
  struct Case {
    const char* name;
    bool enabled_before;
    const char* failing;  // operation of the login item, or ""
    std::vector<std::string> calls;
    bool mark_after;
    std::vector<Record> records;
  };
  const auto warn = spdlog::level::warn;
  const std::vector<Case> cases = {
      {"off to on", false, "", {"is_enabled", "enable", "is_enabled"}, true, {}},
      {"on to off", true, "", {"is_enabled", "disable", "is_enabled"}, false, {}},
      {"enabling fails", false, "enable", {"is_enabled", "enable", "is_enabled"}, false,
       {{warn, "tessary_desktop_lib", "could not change Open at Login: enable refused"}}},
      {"disabling fails", true, "disable", {"is_enabled", "disable", "is_enabled"}, true,
       {{warn, "tessary_desktop_lib", "could not change Open at Login: disable refused"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoginFixture f;
    f.app.fake_login_item().set_enabled(c.enabled_before);
    // An empty string means that nothing fails, so only its first character is tested. The text
    // built here, such as "enable refused", is what the expected warning ends with.
    if (*c.failing) f.app.fake_login_item().fail(c.failing, std::string(c.failing) + " refused");
    test::LogCapture log(log::Target::Root);
    app::on_menu_event(f.core, f.app, "open-at-login");
    EXPECT_EQ(f.app.fake_login_item().calls(), c.calls);
    EXPECT_EQ(f.mark(), c.mark_after);
    EXPECT_EQ(log.records(), c.records);
  }
}

// A failed first read is treated as off, so the click enables. Only a failed change is logged, not
// a failed read, which is why no record is expected.
TEST(OpenAtLogin, AnUnreadableStateEnablesAndShowsWhatTheServiceReportsAfterwards) {
  LoginFixture f;
  f.app.fake_login_item().fail("is_enabled", "unreadable");
  test::LogCapture log(log::Target::Root);
  app::on_menu_event(f.core, f.app, "open-at-login");
  EXPECT_THAT(f.app.fake_login_item().calls(), ElementsAre("is_enabled", "enable", "is_enabled"));
  // Looks at the fake's own state, since is_enabled keeps failing: the service really was enabled
  // although the mark can't show it.
  EXPECT_TRUE(f.app.fake_login_item().enabled());
  // Still unreadable afterwards: the mark shows unchecked.
  EXPECT_FALSE(f.mark());
  EXPECT_THAT(log.records(), IsEmpty());
}

}  // namespace
}  // namespace tessary
