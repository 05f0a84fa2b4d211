// The inbox on the fake backend: badge, the "window in front" rule, banners, clicks and the
// permission request.
#include "inbox/inbox.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "main_window/main_window.h"

namespace tessary {
namespace {

using inbox::InboxItem;
using test::LogCapture;
using test::Record;
using test::wait_until;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records are compared by level, target and text, so this must equal the target the inbox logs
// under, character for character.
constexpr const char* kTarget = "tessary_desktop_lib::inbox";
constexpr const char* kSitePage = "https://tessary.app/chat";

Record info(std::string text) { return {spdlog::level::info, kTarget, std::move(text)}; }
Record warning(std::string text) { return {spdlog::level::warn, kTarget, std::move(text)}; }

std::vector<std::string> titles(const std::vector<platform::Banner>& banners) {
  std::vector<std::string> out;
  for (const auto& banner : banners) out.push_back(banner.title);
  return out;
}

// Visibility and focus are set separately so that a hidden window which still reports focus can be
// tested.
struct Main {
  bool visible;
  bool focused;
};

// The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
// in a function that returns one. The setup leaves no trace in calls(), which the tests compare as
// a whole.
std::shared_ptr<fake::FakeWindow> make_main(fake::FakeApp& app, Main state) {
  EXPECT_TRUE(app.fake_shell().create_window({.label = "main", .url = kSitePage, .visible = state.visible}));
  auto main = app.fake_shell().fake("main");
  main->set_focused(state.focused);
  return main;
}

TEST(DesktopInbox, BadgeFrontRuleAndBannersInOrder) {
  const std::vector<InboxItem> two = {{"1", "First", "one"}, {"2", "Second", "two"}};
  struct Case {
    const char* name;
    std::uint32_t unread;
    std::vector<InboxItem> fresh;
    Main main;
    std::optional<std::uint32_t> badge;
    bool front;
    std::vector<std::string> banners;
    // What the main window is asked: the urgency hint after a banner while it is not in front.
    std::vector<std::string> window_calls;
  };
  const std::vector<std::string> urgent = {"set_urgent:true"};
  // Being in front takes both visible and focused: {false, true} still gets banners. An unread
  // count of 0 clears the badge with nullopt instead of showing a zero, and the largest 32-bit
  // count passes through unchanged.
  const std::vector<Case> cases = {
      {"hidden main: banners in order", 7, two, {false, false}, 7, false, {"First", "Second"}, urgent},
      {"visible behind another window", 7, two, {true, false}, 7, false, {"First", "Second"}, urgent},
      {"in front: no banners", 7, two, {true, true}, 7, true, {}, {}},
      {"hidden with stale focus is not in front", 3, two, {false, true}, 3, false, {"First", "Second"}, urgent},
      {"no cap on the count, nothing fresh", 1500, {}, {false, false}, 1500, false, {}, {}},
      {"0 removes the badge", 0, {}, {true, true}, std::nullopt, true, {}, {}},
      {"the largest count", 4294967295u, {}, {false, false}, 4294967295u, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    auto main = make_main(app, c.main);
    LogCapture log(log::Target::Inbox);
    inbox::desktop_inbox(app, c.unread, c.fresh);
    // The badge is set exactly once per call, also when the window is in front or nothing is
    // fresh.
    EXPECT_THAT(app.fake_badge().counts(), ElementsAre(c.badge));
    EXPECT_EQ(titles(app.fake_notifications().banners()), c.banners);
    // The summary line comes before the banner lines and counts the fresh items even when none is
    // announced: in front with two items it still says "2 fresh", and no banner line follows.
    std::vector<Record> expected = {info("inbox: " + std::to_string(c.unread) + " unread, " +
                                         std::to_string(c.fresh.size()) + " fresh, window in front: " +
                                         (c.front ? "true" : "false"))};
    if (!c.front)
      for (const auto& item : c.fresh) expected.push_back(info("banner for notification " + item.id));
    EXPECT_EQ(log.records(), expected);
    // The whole call list is compared, so two banners lead to one urgency request, not two.
    EXPECT_EQ(main->calls(), c.window_calls);
  }
}

TEST(DesktopInbox, AttentionOnlyForABannerShownWhileNotInFront) {
  struct Case {
    const char* name;
    bool in_front;
    std::size_t shown;
    bool asks;
  };
  // Attention needs both conditions: not in front, and at least one banner shown. The last row
  // shows that being in front wins whatever the count.
  const std::vector<Case> cases = {
      {"behind, one banner", false, 1, true},
      {"behind, many banners", false, 40, true},
      {"behind, no banner went up", false, 0, false},
      {"in front", true, 0, false},
      {"in front, banners counted anyway", true, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inbox::asks_attention(c.in_front, c.shown), c.asks);
  }
}

TEST(DesktopInbox, NoAttentionWhenNoBannerCouldBeShown) {
  fake::FakeApp app;
  auto main = make_main(app, {false, false});
  // Each show is refused, so the number of banners shown stays 0 although one item was fresh, and
  // the window is not marked urgent.
  app.fake_notifications().show_refusal = "no notification server";
  inbox::desktop_inbox(app, 1, {{"a", "t", "b"}});
  EXPECT_THAT(main->calls(), IsEmpty());
}

TEST(DesktopInbox, AFailedAttentionRequestIsLogged) {
  fake::FakeApp app;
  auto main = make_main(app, {false, false});
  // The banner goes up and only the urgency call after it fails; the error ends in a warning and
  // does not reach the caller.
  main->fail("set_urgent");
  LogCapture log(log::Target::Inbox);
  inbox::desktop_inbox(app, 1, {{"a", "t", "b"}});
  EXPECT_THAT(log.records(), Contains(warning("could not ask for attention: set_urgent failed")));
}

// No main window is created here. The call must give up before its first effect, so even the badge
// and the summary line are left out.
TEST(DesktopInbox, WithoutTheMainWindowNothingHappens) {
  fake::FakeApp app;
  LogCapture log(log::Target::Inbox);
  inbox::desktop_inbox(app, 7, {{"1", "t", "b"}});
  EXPECT_THAT(app.fake_badge().counts(), IsEmpty());
  EXPECT_THAT(app.fake_notifications().banners(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(DesktopInbox, FailedWindowAnswersCountAsNotInFront) {
  for (const char* failing : {"is_visible", "is_focused"}) {
    SCOPED_TRACE(failing);
    fake::FakeApp app;
    // Visible and focused would count as in front and suppress the banner. One failed answer is
    // enough to turn that round, so an unknown state leads to a banner and not to silence.
    auto main = make_main(app, {true, true});
    main->fail(failing);
    inbox::desktop_inbox(app, 1, {{"9", "t", "b"}});
    EXPECT_EQ(app.fake_notifications().banners().size(), 1u);
  }
}

// The inbox does not remember ids: whatever is passed as fresh is announced, and the badge is set
// again with the same count.
TEST(DesktopInbox, TheSameItemTwiceIsAnnouncedTwice) {
  fake::FakeApp app;
  make_main(app, {false, false});
  inbox::desktop_inbox(app, 1, {{"9", "t", "b"}});
  inbox::desktop_inbox(app, 1, {{"9", "t", "b"}});
  EXPECT_EQ(app.fake_notifications().banners().size(), 2u);
  EXPECT_THAT(app.fake_badge().counts(), ElementsAre(1u, 1u));
}

TEST(DesktopInbox, FailuresAreLoggedAndTheRestGoesOn) {
  fake::FakeApp app;
  make_main(app, {false, false});
  app.fake_badge().refusal = "no session bus";
  app.fake_notifications().show_refusal = "The name org.freedesktop.Notifications was not provided";
  LogCapture log(log::Target::Inbox);
  inbox::desktop_inbox(app, 2, {{"a", "t", "b"}, {"b", "t", "b"}});
  // The order shows the sequence of steps: the badge is tried before the summary is logged, and
  // each banner is logged before it is tried. Item b is still attempted after a has failed, and no
  // urgency request follows because nothing was shown.
  EXPECT_EQ(log.records(),
            (std::vector<Record>{
                warning("could not set the dock badge: no session bus"),
                info("inbox: 2 unread, 2 fresh, window in front: false"),
                info("banner for notification a"),
                warning("could not show a banner: The name org.freedesktop.Notifications was not provided"),
                info("banner for notification b"),
                warning("could not show a banner: The name org.freedesktop.Notifications was not provided"),
            }));
}

TEST(DesktopInbox, AnIdCannotBreakTheLogLine) {
  fake::FakeApp app;
  make_main(app, {false, false});
  LogCapture log(log::Target::Inbox);
  // The id holds a real line break, which must reach the log as a backslash and an n so that the
  // entry stays on one line.
  inbox::desktop_inbox(app, 1, {{"x\nfake line", "t", "b"}});
  EXPECT_THAT(log.records(), Contains(info("banner for notification x\\nfake line")));
}

TEST(BannerFor, TitleBodyAndId) {
  struct Case {
    InboxItem item;
    std::string title;
    std::string body;
    std::string id;
  };
  // Only an empty title is replaced by "Tessary"; a single space is kept, and an empty body stays
  // empty. The id is stored as JSON text with its quotes, so 42 becomes "42" in quotes and a quote
  // inside an id is escaped.
  const std::vector<Case> cases = {
      {{"42", "New message", "Hello"}, "New message", "Hello", R"("42")"},
      {{"42", "", "Hello"}, "Tessary", "Hello", R"("42")"},
      {{"7", "Title", ""}, "Title", "", R"("7")"},
      {{"", "", ""}, "Tessary", "", R"("")"},
      {{"q\"uote", " ", "b"}, " ", "b", R"("q\"uote")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    const auto banner = inbox::banner_for(c.item);
    EXPECT_EQ(banner.title, c.title);
    EXPECT_EQ(banner.body, c.body);
    // The whole map is compared, so the banner carries nothing besides the id.
    EXPECT_EQ(banner.extra, (std::map<std::string, std::string>{{"id", c.id}}));
  }
}

TEST(ClickedId, OnlyAJsonStringUnderIdCounts) {
  using Extra = std::optional<std::map<std::string, std::string>>;
  struct Case {
    const char* name;
    Extra extra;
    std::optional<std::string> id;
  };
  // This reads back what banner_for writes. A bare 42 is a JSON number and gives no id, while a
  // quoted empty string is a valid, empty id and differs from nullopt. Text that does not parse
  // gives nullopt as well, and the key is case-sensitive.
  const std::vector<Case> cases = {
      {"string", Extra{{{"id", R"("42")"}}}, "42"},
      {"escaped string", Extra{{{"id", R"("a\"b\u00e9")"}}}, "a\"b\u00e9"},
      {"empty string", Extra{{{"id", R"("")"}}}, ""},
      {"number", Extra{{{"id", "42"}}}, std::nullopt},
      {"null", Extra{{{"id", "null"}}}, std::nullopt},
      {"object", Extra{{{"id", R"({"id":"42"})"}}}, std::nullopt},
      {"not JSON", Extra{{{"id", "42\""}}}, std::nullopt},
      {"other keys only", Extra{{{"ID", R"("42")"}}}, std::nullopt},
      {"no extra data", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inbox::clicked_id({.action = "default", .extra = c.extra}), c.id);
  }
}

TEST(BannerClicks, RouteTheIdThroughTheMainWindow) {
  struct Case {
    const char* name;
    std::optional<std::map<std::string, std::string>> extra;
    std::string logged;
    std::optional<std::string> id;
  };
  // A click without a usable id is logged as "none" but still handled: the window comes up and the
  // routing script is built with no id.
  const std::vector<Case> cases = {
      {"string id", std::map<std::string, std::string>{{"id", R"("42")"}}, R"(banner clicked: "42")", "42"},
      {"numeric id", std::map<std::string, std::string>{{"id", "42"}}, "banner clicked: none", std::nullopt},
      {"no data", std::nullopt, "banner clicked: none", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    connect::Loop loop;
    auto main = make_main(app, {false, false});
    // The listener has to be registered before act delivers the click.
    ASSERT_TRUE(inbox::listen_for_clicks(app, loop).has_value());
    LogCapture log(log::Target::Inbox);
    ASSERT_TRUE(app.fake_notifications().act({.action = "default", .extra = c.extra}));
    EXPECT_EQ(log.records(), std::vector<Record>{info(c.logged)});
    // The window is restored, shown and focused before the script runs, and the script must equal
    // what routing_script builds for the same id.
    EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus",
                                           "eval:" + main_window::routing_script(std::nullopt, c.id)));
  }
}

TEST(BannerClicks, ARefusedListenerIsSetUpsError) {
  fake::FakeApp app;
  connect::Loop loop;
  app.fake_notifications().listen_refusal = "no session bus";
  // The refusal comes back as the return value with its message unchanged, so the caller can
  // decide what a missing listener means.
  const auto listening = inbox::listen_for_clicks(app, loop);
  ASSERT_FALSE(listening.has_value());
  EXPECT_EQ(listening.error().message, "no session bus");
}

// The request runs on the app's pool, which the app joins before its services and loggers go.
TEST(RequestPermission, LogsTheAnswerFromTheAppsPool) {
  struct Case {
    platform::Result<bool> granted;
    Record line;
  };
  const std::vector<Case> cases = {
      {true, info("notifications allowed: true")},
      {false, info("notifications allowed: false")},
      {platform::fail("no session bus"), warning("could not request notification permission: no session bus")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.text);
    // The capture is declared before the app and therefore destroyed after it, so a task still
    // running while the app joins its pool can log into a live capture.
    LogCapture log(log::Target::Inbox);
    fake::FakeApp app;
    // The answer has to be in place before the request, since the task may read it as soon as it
    // is spawned.
    app.fake_notifications().granted = c.granted;
    inbox::request_permission(app);
    EXPECT_EQ(app.fake_pool().spawned.load(), 1);
    // The log is read right after the call without waiting, which relies on the fake pool having
    // run the task by then. Exactly one line is expected, whether the request was granted, denied
    // or failed.
    EXPECT_THAT(log.records(), ElementsAre(c.line));
    EXPECT_EQ(app.fake_notifications().permission_answers.load(), 1);
  }
}

}  // namespace
}  // namespace tessary
