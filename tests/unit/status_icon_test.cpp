// The status icon on the fake backend: what it offers, where its items lead, and the unread state
// that follows desktop_inbox.
#include "app/status_icon.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "inbox/inbox.h"
#include "quick/quick.h"

namespace tessary {
namespace {

using platform::MenuItem;
using platform::StatusIconState;
using ::testing::ElementsAre;

constexpr const char* kSitePage = "https://tessary.app/chat";

// status_for is called directly, with no app. The first string stays "Tessary" in each row, and
// the count appears in the second one only. Zero gives no suffix and no attention. The largest
// 32-bit value, 4294967295, must print in full, so a signed conversion, which would give -1, fails
// here.
TEST(StatusIcon, UnreadCountOnceInTheTooltipAttentionWhileAny) {
  struct Case {
    std::uint32_t unread;
    StatusIconState expected;
  };
  const std::vector<Case> cases = {
      {0, {"Tessary", "Tessary", false}},
      {1, {"Tessary", "Tessary: 1 unread", true}},
      {3, {"Tessary", "Tessary: 3 unread", true}},
      {4294967295u, {"Tessary", "Tessary: 4294967295 unread", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(inbox::status_for(c.unread), c.expected) << c.unread;
}

TEST(StatusIcon, OffersShowAskAndQuitWithNothingUnread) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  app::show_status_icon(core, app);
  const auto shown = app.fake_status_icon().shown();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state, inbox::status_for(0));
  EXPECT_EQ(shown->category, platform::StatusIconCategory::Communications);
  std::vector<std::string> labels;
  // Separators become "-", so the single comparison below checks the labels, their order and the
  // place of the divider.
  for (const auto& item : shown->menu) labels.push_back(item.kind == MenuItem::Kind::Separator ? "-" : item.label);
  EXPECT_THAT(labels, ElementsAre("Show Tessary", "Ask Tessary…", "Preferences…", "-", "Quit"));
  // Quit goes through the backend's own exit path, as the menu bar's Quit does; the other items
  // carry no role and come back to the core.
  EXPECT_EQ(shown->menu.back().role, platform::MenuRole::Quit);
  // The bound i + 1 < size leaves out the last entry, Quit. With five entries i runs from 0 to 3,
  // so the separator's role is checked too.
  for (std::size_t i = 0; i + 1 < shown->menu.size(); ++i) EXPECT_EQ(shown->menu[i].role, platform::MenuRole::None) << i;
}

TEST(StatusIcon, AFailureIsLoggedAndNothingElse) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  // The refusal has to be set before the icon is offered. Its text must come back at the end of
  // the logged warning.
  app.fake_status_icon().refusal = "no bus";
  test::LogCapture logs(log::Target::Root);
  app::show_status_icon(core, app);
  EXPECT_THAT(logs.records(), ElementsAre(test::Record{spdlog::level::warn, "tessary_desktop_lib",
                                                       "could not offer the status icon: no bus"}));
}

TEST(StatusIcon, ItemsShowTheWindowAndTogglePanel) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  // The window starts hidden, so finding it visible after the first activation shows that the
  // activation did it.
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = kSitePage, .visible = false}));
  ASSERT_TRUE(quick::build(app).has_value());
  auto main = app.fake_shell().fake("main");
  auto panel = app.fake_shell().fake("quick");
  app::show_status_icon(core, app);
  const auto activate = app.fake_status_icon().shown()->on_activate;

  activate(app::status_id::kShow);
  EXPECT_TRUE(main->visible());
  // Hidden again, or the click on the icon would pass without doing anything.
  ASSERT_TRUE(main->hide());
  activate("");  // a click on the icon itself
  EXPECT_TRUE(main->visible());

  EXPECT_FALSE(panel->visible());
  activate(app::status_id::kQuick);
  EXPECT_TRUE(panel->visible());
  // Waits until core.connect has no attempt under way, because core and app are destroyed when the
  // test returns.
  EXPECT_TRUE(test::wait_until([&] { return !core.connect.connecting(); }));
}

TEST(StatusIcon, FollowsDesktopInbox) {
  fake::FakeApp app;
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = kSitePage, .visible = true}));
  app.fake_shell().fake("main")->set_focused(true);
  inbox::desktop_inbox(app, 3, {});
  inbox::desktop_inbox(app, 0, {});
  // states() holds the history, so 3 followed by 0 must give two entries in that order: attention
  // raised, then cleared.
  EXPECT_THAT(app.fake_status_icon().states(), ElementsAre(inbox::status_for(3), inbox::status_for(0)));
}

}  // namespace
}  // namespace tessary
