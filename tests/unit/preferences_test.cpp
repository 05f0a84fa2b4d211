// The Preferences window's side in the core on the fake backend: what the window is shown, and
// what each change does, to the shell and to the settings file.
#include "app/preferences.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/menu.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "permissions/store.h"
#include "settings/settings.h"

namespace tessary {
namespace {

using Kind = platform::PreferenceChange::Kind;
using ::testing::Contains;
using ::testing::ElementsAre;

class PreferencesTest : public ::testing::Test {
 protected:
  PreferencesTest() : core_({}, dir_.path() / "permissions.json", dir_.path() / "settings.json") {
    EXPECT_TRUE(app_.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}).has_value());
    app::open_preferences(core_, app_);
  }
  ~PreferencesTest() override { core_.stop(); }

  settings::Settings stored() const { return settings::load(dir_.path() / "settings.json"); }

  test::TempDir dir_;
  fake::FakeApp app_;
  app::Core core_;
};

TEST_F(PreferencesTest, EachChangeAppliesAtOnceIsStoredAndShown) {
  auto& window = app_.fake_preferences();
  ASSERT_TRUE(window.open());
  EXPECT_TRUE(window.shown().banners);
  EXPECT_FALSE(window.shown().close_quits);
  EXPECT_EQ(window.shown().default_zoom, 1.0);

  window.change({.kind = Kind::Banners, .on = false});
  window.change({.kind = Kind::CloseQuits, .on = true});
  window.change({.kind = Kind::DefaultZoom, .number = 1.25});
  window.change({.kind = Kind::OpenAtLogin, .on = true});

  const auto file = stored();
  EXPECT_FALSE(file.banners);
  EXPECT_TRUE(file.close_quits);
  EXPECT_EQ(file.default_zoom, 1.25);
  EXPECT_TRUE(app_.fake_login_item().enabled());
  // The main window takes the new default at once.
  EXPECT_THAT(app_.fake_shell().fake("main")->calls(), Contains("set_zoom:1.25"));
  const auto shown = window.shown();
  EXPECT_FALSE(shown.banners);
  EXPECT_TRUE(shown.close_quits);
  EXPECT_EQ(shown.default_zoom, 1.25);
  EXPECT_TRUE(shown.open_at_login);

  // A zoom that is no number changes nothing.
  window.change({.kind = Kind::DefaultZoom, .number = std::nan("")});
  EXPECT_EQ(stored().default_zoom, 1.25);
}

TEST_F(PreferencesTest, ARecordedKeyReplacesTheGrabAndARefusedOneIsExplained) {
  auto& window = app_.fake_preferences();
  window.change({.kind = Kind::Shortcut, .text = "<Control><Shift>F9"});
  EXPECT_THAT(app_.fake_shortcuts().registered(), ElementsAre("Ctrl+Shift+F9"));
  EXPECT_EQ(window.shown().shortcut, "Ctrl+Shift+F9");
  EXPECT_EQ(stored().shortcut, "<Control><Shift>F9");

  app_.fake_shortcuts().refused = {"Ctrl+Alt+K"};
  window.change({.kind = Kind::Shortcut, .text = "<Control><Alt>k"});
  // The old key is let go either way; the refused one is never swapped for another.
  EXPECT_THAT(app_.fake_shortcuts().registered(), ElementsAre());
  EXPECT_EQ(window.shown().shortcut, "");
  EXPECT_THAT(window.shown().shortcut_note, ::testing::HasSubstr("Ctrl+Alt+K"));

  window.change({.kind = Kind::Shortcut, .text = ""});
  EXPECT_EQ(stored().shortcut, "");
  EXPECT_EQ(window.shown().shortcut_note, "");
}

TEST_F(PreferencesTest, ARemovedPermissionIsForgottenAndTheOthersKept) {
  core_.prompts.store().remember("https://a.example", {platform::PermissionKind::Camera}, true);
  core_.prompts.store().remember("https://b.example", {platform::PermissionKind::Microphone}, false);
  app::refresh_preferences(core_, app_);
  auto& window = app_.fake_preferences();
  ASSERT_EQ(window.shown().permissions.size(), 2u);

  window.change({.kind = Kind::RemovePermission, .text = "https://a.example", .kind_name = "camera"});
  // A kind no file names is no change.
  window.change({.kind = Kind::RemovePermission, .text = "https://b.example", .kind_name = "bogus"});
  const auto left = window.shown().permissions;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].origin, "https://b.example");
  EXPECT_EQ(left[0].kind, "microphone");
  EXPECT_FALSE(left[0].allowed);
  EXPECT_EQ(core_.prompts.store().answer("https://a.example", platform::PermissionKind::Camera), std::nullopt);
}

TEST_F(PreferencesTest, SpellingLanguagesAreChosenFromTheInstalledOnesAndNoneIsAChoice) {
  app_.fake_spelling().install({"de_DE", "en_US", "fr_FR"}, {"en_US"});
  app::refresh_preferences(core_, app_);
  auto& window = app_.fake_preferences();
  EXPECT_THAT(window.shown().dictionaries, ElementsAre("de_DE", "en_US", "fr_FR"));
  EXPECT_THAT(window.shown().spelling_languages, ElementsAre("en_US"));

  window.change({.kind = Kind::Spelling, .text = "de_DE", .on = true});
  EXPECT_THAT(app_.fake_spelling().languages(), ElementsAre("en_US", "de_DE"));
  window.change({.kind = Kind::Spelling, .text = "en_US", .on = false});
  window.change({.kind = Kind::Spelling, .text = "de_DE", .on = false});
  // None left: no checking, which is not the same as "the user's languages".
  EXPECT_THAT(app_.fake_spelling().languages(), ElementsAre());
  EXPECT_EQ(stored().spelling_languages, std::vector<std::string>{});
  EXPECT_THAT(window.shown().spelling_languages, ElementsAre());

  // The next start applies the stored choice.
  window.change({.kind = Kind::Spelling, .text = "fr_FR", .on = true});
  fake::FakeApp next;
  next.fake_spelling().install({"de_DE", "en_US", "fr_FR"}, {"en_US"});
  app::Core again({}, {}, dir_.path() / "settings.json");
  again.settings = stored();
  app::apply_spelling_setting(again, next);
  EXPECT_THAT(next.fake_spelling().languages(), ElementsAre("fr_FR"));
  again.stop();
}

}  // namespace
}  // namespace tessary
