#include "app/sandbox_setting.h"

#include <gtest/gtest.h>

namespace tessary::app {
namespace {

using Mode = platform::SandboxSettings::Mode;

TEST(SandboxSetting, OnlyStrictOrNothingIsAccepted) {
  EXPECT_EQ(sandbox_mode(nullptr), Mode::Preferred);
  EXPECT_EQ(sandbox_mode("strict"), Mode::Required);
  // A misspelling, another case, an empty value or an attempt to turn it off is an error, never
  // the default silently.
  for (const char* value : {"", "Strict", "strict ", "off", "0", "no"}) {
    const auto mode = sandbox_mode(value);
    ASSERT_FALSE(mode) << '"' << value << '"';
    EXPECT_EQ(mode.error().message, "TESSARY_SANDBOX may only be \"strict\" (or not set)");
  }
}

}  // namespace
}  // namespace tessary::app
