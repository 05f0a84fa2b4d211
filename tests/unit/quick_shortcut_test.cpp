// The quick chat shortcut's key: the setting read as GTK writes keys, the key as the menu, the
// grab and the desktop's portal take it, and which keys are tried in which order.
#include "quick/shortcut.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

using quick::Accelerator;

struct KeyCase {
  const char* gtk;
  const char* label;    // nothing: refused
  const char* trigger;
};

TEST(QuickShortcut, KeysInGtkSyntaxAsTheMenuAndThePortalNameThem) {
  const std::vector<KeyCase> cases = {
      {"<Alt>space", "Alt+Space", "ALT+space"},
      {"<Control><Alt>space", "Ctrl+Alt+Space", "CTRL+ALT+space"},
      {"<Alt><Control>space", "Ctrl+Alt+Space", "CTRL+ALT+space"},  // one order whatever the text's
      {"<Primary><Shift>K", "Ctrl+Shift+K", "CTRL+SHIFT+k"},        // a letter is the key that types it
      {"<ctrl><mod1>k", "Ctrl+Alt+K", "CTRL+ALT+k"},
      {"<Super>F12", "Super+F12", "LOGO+F12"},
      {"<Meta>Page_Up", "Super+Page_Up", "LOGO+Page_Up"},
      {"F9", "F9", "F9"},
      {"<Alt><Alt>space", "Alt+Space", "ALT+space"},
      {"<Hyper>space", nullptr, nullptr},
      {"<Alt>", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"<Alt space", nullptr, nullptr},
      {"Alt+Space", nullptr, nullptr},  // the menu's way of writing it is not GTK's
      {"<Alt>space bar", nullptr, nullptr},
      {"<Alt>\xc3\xa9", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gtk);
    auto key = Accelerator::parse(c.gtk);
    if (!c.label) {
      ASSERT_FALSE(key.has_value());
      EXPECT_EQ(key.error().kind, platform::ErrorKind::Invalid);
      EXPECT_NE(key.error().message.find("is not a key combination"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(key.has_value()) << key.error().message;
    EXPECT_EQ(key->label(), c.label);
    EXPECT_EQ(key->portal_trigger(), c.trigger);
  }
  EXPECT_FALSE(Accelerator::parse("<Alt>" + std::string(65, 'a')).has_value());
}

struct ChoiceCase {
  const char* name;
  std::optional<std::string> setting;
  std::vector<std::string> keys;  // labels, in the order tried
  bool none;
  bool problem;
};

TEST(QuickShortcut, TheSettingChoosesTheKeysTried) {
  const std::vector<ChoiceCase> cases = {
      {"unset: Alt+Space, then the fallback", std::nullopt, {"Alt+Space", "Ctrl+Alt+Space"}, false, false},
      {"a key: that key alone", "<Super>k", {"Super+K"}, false, false},
      {"the default written out: no fallback", "<Alt>space", {"Alt+Space"}, false, false},
      {"empty: none", "", {}, true, false},
      {"not a key: the shell's own, and said", "<Bogus>k", {"Alt+Space", "Ctrl+Alt+Space"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = quick::choose_shortcut(c.setting);
    std::vector<std::string> labels;
    for (const auto& key : choice.keys) labels.push_back(key.label());
    EXPECT_EQ(labels, c.keys);
    EXPECT_EQ(!choice.none_reason.empty(), c.none);
    EXPECT_EQ(!choice.setting_problem.empty(), c.problem);
  }
}

}  // namespace
}  // namespace tessary
