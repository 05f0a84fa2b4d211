// The main window's first close without a status area: the rule, the banner, where it is
// remembered, and its "Quit instead", on the fake backend.
#include "app/first_close.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/wiring.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "settings/settings.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

fs::path settings_file(const test::TempDir& dir) { return dir.path() / "tessary" / "settings.json"; }

void close_main(app::Core& core, fake::FakeApp& app) {
  auto main = app.fake_shell().fake("main");
  platform::WindowEvent event{.kind = platform::WindowEvent::Kind::CloseRequested};
  app::on_window_event(core, app, *main, event);
  EXPECT_TRUE(event.close_prevented);
}

TEST(FirstClose, ExplainedOnceAndOnlyWithoutAStatusArea) {
  struct Case {
    bool explained_before;
    bool status_area;
    bool explains;
  };
  const std::vector<Case> cases = {
      {false, false, true},
      {false, true, false},  // the icon stays in the status area: the window is a click away
      {true, false, false},
      {true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::explains_close(c.explained_before, c.status_area), c.explains)
        << c.explained_before << " " << c.status_area;
}

TEST(FirstClose, OneBannerWithQuitInsteadRememberedInTheSettingsFile) {
  test::TempDir dir;
  {
    fake::FakeApp app;
    app::Core core{{}, {}, settings_file(dir)};
    ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}));
    close_main(core, app);
    close_main(core, app);
    const auto banners = app.fake_notifications().banners();
    ASSERT_THAT(banners, SizeIs(1));
    EXPECT_EQ(banners[0].title, "Tessary");
    EXPECT_EQ(banners[0].body, "Tessary keeps running. Open it again from your launcher or by running tessary.");
    ASSERT_THAT(banners[0].buttons, SizeIs(1));
    EXPECT_EQ(banners[0].buttons[0], (platform::BannerButton{app::kQuitInsteadAction, "Quit instead"}));
    // A click on the banner itself is not the button.
    banners[0].on_action({.action = "default", .extra = {}});
    EXPECT_EQ(app.quits(), 0);
    banners[0].on_action({.action = app::kQuitInsteadAction, .extra = {}});
    EXPECT_EQ(app.quits(), 1);
    EXPECT_TRUE(settings::load(settings_file(dir)).first_close_explained);
  }
  // The next run of the same profile reads it back and stays quiet.
  fake::FakeApp app;
  app::Core core{{}, {}, settings_file(dir)};
  core.settings = settings::load(core.settings_file);
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}));
  close_main(core, app);
  EXPECT_THAT(app.fake_notifications().banners(), IsEmpty());
}

TEST(FirstClose, NoneWhileAStatusAreaShowsTheIconAndNothingRemembered) {
  test::TempDir dir;
  fake::FakeApp app;
  app.fake_status_icon().status_area = true;
  app::Core core{{}, {}, settings_file(dir)};
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}));
  close_main(core, app);
  EXPECT_THAT(app.fake_notifications().banners(), IsEmpty());
  EXPECT_FALSE(fs::exists(settings_file(dir)));
}

}  // namespace
}  // namespace tessary
