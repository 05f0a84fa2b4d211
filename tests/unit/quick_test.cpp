// The quick chat panel on the fake backend: where it is placed, when it hands the focus back,
// and what a question turns into.
#include "quick/quick.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "main_window/main_window.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;
using platform::Monitor;
using platform::Position;
using platform::Size;
using test::EnvOverride;
using test::wait_until;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kReset = "eval:window.__quickReset && window.__quickReset()";
constexpr const char* kSitePage = "https://tessary.app/chat";

std::string at(Position p) { return "set_position:" + std::to_string(p.x) + "," + std::to_string(p.y); }

class QuickPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(quick::build(app_).has_value());
    panel_ = app_.fake_shell().fake("quick");
    ASSERT_TRUE(app_.fake_shell().create_window({.label = "main", .url = kSitePage}).has_value());
    main_ = app_.fake_shell().fake("main");
    app_.fake_screen().monitors = {kLeft, kRight};
    app_.fake_screen().pointer = Position{2500, 100};
  }
  static constexpr Monitor kLeft{.position = {0, 0}, .size = {1920, 1080}};
  static constexpr Monitor kRight{.position = {1920, -200}, .size = {2560, 1440}};

  fake::FakeApp app_;
  connect::Loop loop_;
  quick::Panel quick_;
  std::shared_ptr<fake::FakeWindow> panel_;
  std::shared_ptr<fake::FakeWindow> main_;
};

TEST(QuickBuild, DescribesTheHiddenFloatingPanel) {
  fake::FakeApp app;
  quick::Panel quick;
  ASSERT_TRUE(quick::build(app).has_value());
  auto panel = app.fake_shell().fake("quick");
  ASSERT_NE(panel, nullptr);
  const auto& spec = panel->spec();
  EXPECT_EQ(spec.url, "tessary-shell://app/quick.html");
  EXPECT_EQ(spec.title, "Ask Tessary");
  EXPECT_EQ(spec.inner_size, (Size{680, 64}));
  EXPECT_EQ(spec.kind, platform::WindowKind::Panel);
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.visible_on_all_workspaces);
  ASSERT_TRUE(spec.background_effect.has_value());
  EXPECT_EQ(spec.background_effect->material, platform::BackgroundEffect::Material::Popover);
  EXPECT_EQ(spec.background_effect->corner_radius, 16);
  // Kept all day, used now and then: it runs in the main window's web process.
  EXPECT_EQ(spec.shares_process_with, std::optional<std::string>("main"));
  EXPECT_THAT(panel->calls(), IsEmpty());
}

TEST(QuickBuild, ReturnsTheShellsError) {
  fake::FakeApp app;
  app.fake_shell().fail_creation(true);
  const auto built = quick::build(app);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message, "window creation refused");
}

// It runs in the main window's web process: when that ends, the panel's page is gone too.
TEST(QuickBuild, AnEndedWebProcessLoadsThePanelsPageAgain) {
  for (const std::string reason : {"crashed", "exceeded the memory limit"}) {
    SCOPED_TRACE(reason);
    fake::FakeApp app;
    ASSERT_TRUE(quick::build(app).has_value());
    auto panel = app.fake_shell().fake("quick");
    ASSERT_TRUE(panel->spec().on_web_process_ended);
    test::LogCapture log(log::Target::Root);
    panel->spec().on_web_process_ended(reason);
    EXPECT_THAT(panel->calls(), ElementsAre("reload"));
    EXPECT_THAT(log.records(), ElementsAre(test::Record{spdlog::level::warn, "tessary_desktop_lib",
                                                        "quick chat panel: web process ended: " + reason}));
    // The panel stays hidden: it shows only when summoned.
    EXPECT_FALSE(panel->is_visible().value_or(true));
  }
}

TEST(QuickPlacement, CentredAQuarterDownTheMonitorsFullFrame) {
  struct Case {
    const char* name;
    Monitor monitor;
    Size panel;
    Position expected;
  };
  const std::vector<Case> cases = {
      {"primary at the origin", {{0, 0}, {1920, 1080}, 1}, {680, 64}, {620, 270}},
      {"second monitor to the right", {{1920, 0}, {2560, 1440}, 1}, {680, 64}, {1920 + 940, 360}},
      {"monitor left of and below the origin", {{-1280, 200}, {1280, 1024}, 1}, {680, 64}, {-980, 456}},
      {"scale 2: the panel is 1360 x 128 physical", {{0, 0}, {3840, 2160}, 2}, {1360, 128}, {1240, 540}},
      {"scale 2 right of a 1920 monitor", {{1920, 0}, {3840, 2160}, 2}, {1360, 128}, {3160, 540}},
      {"odd width truncates", {{0, 0}, {1921, 1081}, 1}, {680, 64}, {620, 270}},
      {"panel wider than the monitor truncates toward zero", {{0, 0}, {600, 400}, 1}, {681, 64}, {-40, 100}},
      {"the panel's height is not subtracted", {{0, 0}, {1920, 1080}, 1}, {680, 900}, {620, 270}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quick::placement(c.monitor, c.panel), c.expected);
  }
}

TEST_F(QuickPanel, ShowsOnTheMonitorUnderThePointerPlacedFocusedAndCleared) {
  quick_.toggle(app_);
  EXPECT_THAT(panel_->calls(), ElementsAre(at({1920 + 940, -200 + 360}), "show", "set_focus", kReset));
  EXPECT_TRUE(panel_->visible());
  EXPECT_THAT(main_->calls(), IsEmpty());
}

TEST_F(QuickPanel, FallsBackToThePrimaryMonitorThenToCentring) {
  struct Case {
    const char* name;
    platform::Result<Position> pointer;
    std::vector<Monitor> monitors;
    bool fail_monitors;
    const char* fail_window;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"pointer on the left monitor", Position{10, 10}, {kRight, kLeft}, false, nullptr, at({620, 270})},
      {"pointer unreadable: primary", platform::fail("no pointer"), {kRight, kLeft}, false, nullptr,
       at({1920 + 940, -200 + 360})},
      {"pointer on no monitor: primary", Position{-5000, 0}, {kLeft, kRight}, false, nullptr, at({620, 270})},
      {"no monitors at all: centred", Position{10, 10}, {}, false, nullptr, "center"},
      {"monitors unreadable: centred", Position{10, 10}, {kLeft}, true, nullptr, "center"},
      {"size unreadable: centred", Position{10, 10}, {kLeft}, false, "outer_size", "center"},
      {"a failed move still shows", Position{10, 10}, {kLeft}, false, "set_position", at({620, 270})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    quick::Panel quick;
    ASSERT_TRUE(quick::build(app).has_value());
    auto panel = app.fake_shell().fake("quick");
    if (c.fail_window) panel->fail(c.fail_window);
    app.fake_screen().pointer = c.pointer;
    app.fake_screen().monitors = c.monitors;
    app.fake_screen().fail_monitors = c.fail_monitors;
    quick.toggle(app);
    EXPECT_THAT(panel->calls(), ElementsAre(c.first, "show", "set_focus", kReset));
    quick.dismiss(app);
  }
}

TEST_F(QuickPanel, TogglingAVisiblePanelDismissesIt) {
  quick_.toggle(app_);
  panel_->clear_calls();
  quick_.toggle(app_);
  EXPECT_THAT(panel_->calls(), ElementsAre("hide"));
  EXPECT_FALSE(panel_->visible());
}

TEST_F(QuickPanel, AnUnanswerableVisibilityCountsAsHidden) {
  panel_->fail("is_visible");
  quick_.toggle(app_);
  EXPECT_THAT(panel_->calls(), ElementsAre(at({1920 + 940, 160}), "show", "set_focus", kReset));
}

TEST_F(QuickPanel, WithoutThePanelNothingHappens) {
  fake::FakeApp app;
  connect::Loop loop;
  quick::Panel quick;
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = kSitePage}).has_value());
  quick.toggle(app);
  quick.dismiss(app);
  quick.send(app, loop, "hello");
  EXPECT_THAT(app.fake_shell().focus_calls(), IsEmpty());
  // The question still reaches the site: the panel is only the way it was typed.
  EXPECT_THAT(app.fake_shell().fake("main")->calls(),
              ElementsAre("unminimize", "show", "set_focus",
                          "eval:" + main_window::routing_script("/chat?q=hello", std::nullopt)));
}

TEST_F(QuickPanel, FocusGoesBackOnlyWhenAnotherApplicationHadIt) {
  struct Case {
    const char* name;
    std::vector<std::string> focused;  // labels of our windows that have the focus at show time
    const char* failing;               // a window whose focus query fails
    std::vector<std::string> focus_calls;
  };
  const std::vector<Case> cases = {
      {"another application in front", {}, nullptr, {"remember", "return"}},
      {"summoned from the main window", {"main"}, nullptr, {}},
      {"summoned from a pop-up", {"popup-0"}, nullptr, {}},
      {"a failed focus answer counts as no", {}, "main", {"remember", "return"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    quick::Panel quick;
    ASSERT_TRUE(quick::build(app).has_value());
    for (const char* label : {"main", "popup-0"})
      ASSERT_TRUE(app.fake_shell().create_window({.label = label, .url = kSitePage}).has_value());
    for (const auto& label : c.focused) app.fake_shell().fake(label)->set_focused(true);
    if (c.failing) {
      app.fake_shell().fake(c.failing)->set_focused(true);
      app.fake_shell().fake(c.failing)->fail("is_focused");
    }
    quick.toggle(app);
    quick.toggle(app);
    // A later dismissal (the focus loss after the hide) finds the flag cleared.
    quick.dismiss(app);
    EXPECT_EQ(app.fake_shell().focus_calls(), c.focus_calls);
    EXPECT_THAT(app.fake_shell().fake("main")->calls(), IsEmpty());
  }
}

TEST_F(QuickPanel, OfTwoRacingDismissalsOnlyOneGivesTheFocusBack) {
  for (int round = 0; round < 200; ++round) {
    fake::FakeApp app;
    quick::Panel quick;
    ASSERT_TRUE(quick::build(app).has_value());
    quick.toggle(app);
    std::atomic<bool> go{false};
    {
      std::vector<std::jthread> dismissals;
      for (int i = 0; i < 2; ++i)
        dismissals.emplace_back([&] {
          while (!go.load()) std::this_thread::yield();
          quick.dismiss(app);
        });
      go.store(true);
    }
    ASSERT_THAT(app.fake_shell().focus_calls(), ElementsAre("remember", "return")) << "round " << round;
  }
}

TEST_F(QuickPanel, SendingHidesThePanelAndOpensTheQuestionInTheSite) {
  quick_.toggle(app_);  // over another application
  panel_->clear_calls();
  quick_.send(app_, loop_, "  a b&c\n");
  EXPECT_THAT(panel_->calls(), ElementsAre("hide"));
  EXPECT_THAT(main_->calls(), ElementsAre("unminimize", "show", "set_focus",
                                          "eval:" + main_window::routing_script("/chat?q=a+b%26c", std::nullopt)));
  // The hide makes the panel lose the focus; that dismissal must not send the focus away from
  // the main window that just came forward.
  quick_.dismiss(app_);
  EXPECT_THAT(app_.fake_shell().focus_calls(), ElementsAre("remember"));
}

TEST_F(QuickPanel, WhiteSpaceAloneDoesNothingAndThePanelStays) {
  quick_.toggle(app_);
  panel_->clear_calls();
  for (const char* text : {"", " ", " \t\r\n", "\u00a0\u3000\u2028", "\u200a \u205f"}) {
    SCOPED_TRACE(text);
    quick_.send(app_, loop_, text);
  }
  EXPECT_THAT(panel_->calls(), IsEmpty());
  EXPECT_THAT(main_->calls(), IsEmpty());
  EXPECT_TRUE(panel_->visible());
  quick_.dismiss(app_);
  EXPECT_THAT(app_.fake_shell().focus_calls(), ElementsAre("remember", "return"));
}

TEST_F(QuickPanel, SendingWhileTheConnectPageShowsDefersTheQuestion) {
  EnvOverride env(std::nullopt);
  main_->set_url(connect::page_url());
  quick_.send(app_, loop_, "why?");
  EXPECT_THAT(main_->calls(), ElementsAre("unminimize", "show", "set_focus"));
  main_->clear_calls();
  app_.fake_http().script({200});
  loop_.connect(app_);
  ASSERT_TRUE(main_->wait_for_call("navigate:", 5s));
  ASSERT_TRUE(wait_until([&] { return !loop_.connecting(); }));
  EXPECT_THAT(main_->calls(), ElementsAre("navigate:https://tessary.app/chat?q=why%3F"));
}

TEST(QuickChatPath, FormEncodesTheQuestion) {
  struct Case {
    const char* question;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"a b&c", "/chat?q=a+b%26c"},
      {"what's new?", "/chat?q=what%27s+new%3F"},
      {"*-._", "/chat?q=*-._"},
      {"~+=/#%", "/chat?q=%7E%2B%3D%2F%23%25"},
      {"caf\u00e9 \u2603", "/chat?q=caf%C3%A9+%E2%98%83"},
      {"line\nbreak", "/chat?q=line%0Abreak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(quick::chat_path(c.question), c.path);
  }
}

TEST(QuickTrim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const std::vector<Case> cases = {
      {"  hi  ", "hi"},
      {"\t\n\v\f\rhi\r\n", "hi"},
      {"\u00a0\u3000hi\u2003\u0085", "hi"},
      {"a b", "a b"},
      {"a\u00a0b", "a\u00a0b"},
      {"\u200bhi", "\u200bhi"},  // zero-width space is not white space
      {"\u00e9", "\u00e9"},
      {" \u2029 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quick::trim_white_space(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace tessary
