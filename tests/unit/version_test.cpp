// "tessary --version": which arguments ask for it, and what it prints.
#include "lib/version.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"

namespace tessary {
namespace {

// Checks that the version flag is recognised only as an exact, case-sensitive argument, also when
// it follows another one, and that the printed text is built from the configured version.
TEST(Version, OnlyTheExactArgumentAsksForIt) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"--version"}, true},          {{"--hidden", "--version"}, true},
      {{}, false},                    {{"--versions"}, false},
      {{"-v"}, false},                {{"--VERSION"}, false},
      {{"tessary://--version"}, false},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(lib::version_requested(arguments), expected);
  }
}

// The text is compared with config::version(), and that with the build's macro, so a new version
// number needs no edit here.
TEST(Version, NamesTheProductAndTheBuildsVersion) {
  EXPECT_EQ(lib::version_text(), "Tessary " + std::string(config::version()));
  EXPECT_EQ(config::version(), TESSARY_PROJECT_VERSION);
}

}  // namespace
}  // namespace tessary
