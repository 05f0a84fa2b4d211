// Back and Forward: which steps through a window's history are offered (a table), and how the menu
// bar's items and the context menu's follow the main window's history on the fake backend.
#include "page/history_steps.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/menu.h"
#include "connect/connect.h"
#include "fake/fake_app.h"
#include "main_window/main_window.h"
#include "page/context_menu.h"
#include "platform/menu.h"
#include "popups/popups.h"

namespace tessary {
namespace {

using platform::ContextCommand;
using platform::ContextItem;
using platform::ContextMenuEntry;
using platform::History;
using page::HistorySteps;

// The tables below set two https pages of one site against a page under the shell's own scheme; a
// step onto the latter is refused in either direction.
constexpr const char* kSite = "https://tessary.example/chat";
constexpr const char* kSiteThread = "https://tessary.example/chat/thread/42";
constexpr const char* kConnectPage = "tessary-shell://app/connect.html";

// Each row gives the addresses on either side of the current page. A history left empty has no
// neighbour, so both steps are off.
TEST(HistorySteps, AStepIsOfferedOnlyOntoAPageOfTheSite) {
  struct Case {
    const char* name;
    History history;
    HistorySteps steps;
  };
  // The two directions are judged apart: with kSite behind and the connect page ahead, back is
  // true and forward is false, so one refused neighbour must not switch off the other step.
  const std::vector<Case> cases = {
      {"a first page: nowhere to go", {}, {.back = false, .forward = false}},
      {"a second page", {.back_url = kSite}, {.back = true, .forward = false}},
      {"after Back", {.forward_url = kSiteThread}, {.back = false, .forward = true}},
      {"in the middle", {.back_url = kSite, .forward_url = kSiteThread}, {.back = true, .forward = true}},
      // The site's first page after the connect page stood in: Back would be refused.
      {"behind: the connect page", {.back_url = kConnectPage}, {.back = false, .forward = false}},
      {"ahead: the connect page", {.back_url = kSite, .forward_url = kConnectPage}, {.back = true, .forward = false}},
      {"the quick panel's page", {.back_url = "tessary-shell://app/quick.html"}, {.back = false, .forward = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page::history_steps(c.history), c.steps);
  }
}

// The context menu's Back and Forward, and Reload beside them, as enabled or greyed out.
std::vector<std::pair<ContextCommand, bool>> shell_items(const History& history) {
  // Stop is among the offered items, yet the table that uses this helper expects only Back,
  // Forward and Reload, so Stop must not come back as a shell entry.
  const platform::ContextMenuRequest request{
      .page_url = kSite,
      .offered = {ContextItem::Back, ContextItem::Forward, ContextItem::Stop, ContextItem::Reload},
      .history = history};
  std::vector<std::pair<ContextCommand, bool>> out;
  // Entries holding another kind of item are skipped and the menu's order is kept, so the
  // comparison also fixes the order Back, Forward, Reload.
  for (const auto& e : page::context_menu(request, {}))
    if (const auto* s = std::get_if<ContextMenuEntry::Shell>(&e.item)) out.emplace_back(s->command, s->enabled);
  return out;
}

TEST(HistorySteps, TheContextMenuGreysOutTheStepsNotOffered) {
  using C = ContextCommand;
  struct Case {
    const char* name;
    History history;
    std::vector<std::pair<C, bool>> items;
  };
  // A refused step stays in the list with false instead of disappearing, and Reload stays true
  // whatever the history holds.
  const std::vector<Case> cases = {
      {"a first page", {}, {{C::Back, false}, {C::Forward, false}, {C::Reload, true}}},
      {"a second page", {.back_url = kSite}, {{C::Back, true}, {C::Forward, false}, {C::Reload, true}}},
      {"after Back", {.forward_url = kSiteThread}, {{C::Back, false}, {C::Forward, true}, {C::Reload, true}}},
      {"the connect page behind", {.back_url = kConnectPage}, {{C::Back, false}, {C::Forward, false}, {C::Reload, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell_items(c.history), c.items);
  }
}

TEST(HistorySteps, TheMenuBarFollowsTheMainWindowsHistory) {
  fake::FakeApp app;
  auto menu = app::build_menu(app);
  ASSERT_TRUE(menu.has_value());
  // The menu has to be installed before a history arrives: show_history_steps changes the
  // installed menu, and the checks read it back from there.
  app.fake_menus().install(*menu);
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels, [&app](const History& history) {
    app::show_history_steps(app, history);
  }));
  // The callback is taken from the finished window and not from the lambda above, which proves
  // that build_main_window passed it on. The assertion stops the test before an empty callback
  // could be called.
  const auto& on_history = app.fake_shell().fake("main")->spec().on_history_changed;
  ASSERT_TRUE(on_history);

  // The menu is fetched anew on each call, so the answer reflects the latest history. The id must
  // exist in the menu, because the found item is dereferenced at once.
  auto enabled = [&app](const char* id) { return platform::find_item(app.fake_menus().menu()->items, id)->enabled; };
  struct Step {
    const char* name;
    History history;
    bool back, forward;
  };
  // The rows run in order on one app, each starting from the state the previous one left. Back
  // goes off, on, off, on and Forward goes off, off, on, off, so both items are seen being enabled
  // and disabled again.
  const std::vector<Step> steps = {
      {"the site after the connect page", {.back_url = kConnectPage}, false, false},
      {"a second page", {.back_url = kSite}, true, false},
      {"Back", {.back_url = kConnectPage, .forward_url = kSiteThread}, false, true},
      {"Forward", {.back_url = kSite}, true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    on_history(step.history);
    EXPECT_EQ(enabled(app::menu_id::kBack), step.back);
    EXPECT_EQ(enabled(app::menu_id::kForward), step.forward);
    // The rest of the Go menu is untouched.
    EXPECT_TRUE(enabled(app::menu_id::kReload));
  }
}

TEST(HistorySteps, WithoutAMenuBarNothingFails) {
  fake::FakeApp app;
  // This history would enable Back if a menu were installed. Without one the call must return
  // quietly and must not create a menu.
  app::show_history_steps(app, {.back_url = kSite});
  EXPECT_FALSE(app.fake_menus().menu().has_value());
}

}  // namespace
}  // namespace tessary
