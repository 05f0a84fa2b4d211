// The command line answered before the shell starts: "--help", "--version", unknown options.
#include "app/command_line.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "app/version.h"

namespace tessary {
namespace {

// Runs argument lists through answer_without_starting and checks what comes back. An empty
// optional lets the shell start; otherwise the answer carries an exit code and two texts. Help and
// version exit with 0 and fill only out, while a refusal exits with 2 and fills only error. The
// remaining tests pin down which option a refusal names, what the usage text mentions and where
// the version text comes from.
enum class Expect { Start, Help, Version, Refused };

TEST(CommandLine, DecidesBetweenStartingHelpVersionAndRefusal) {
  const std::vector<std::pair<std::vector<std::string>, Expect>> cases = {
      {{}, Expect::Start},
      {{"--hidden"}, Expect::Start},
      {{"--quick"}, Expect::Start},
      {{"tessary://chat/thread/42?ref=mail"}, Expect::Start},
      {{"tessary://--version"}, Expect::Start},
      {{"tessary://--bogus"}, Expect::Start},
      {{"extra", "--hidden"}, Expect::Start},
      {{"--version"}, Expect::Version},
      {{"-v"}, Expect::Version},
      {{"--hidden", "--version"}, Expect::Version},
      {{"--help"}, Expect::Help},
      {{"-h"}, Expect::Help},
      {{"--version", "--help"}, Expect::Help},
      {{"--bogus"}, Expect::Refused},
      {{"--versions"}, Expect::Refused},
      {{"--VERSION"}, Expect::Refused},
      {{"--hiddenx"}, Expect::Refused},
      {{"--hid"}, Expect::Refused},
      {{"--HIDDEN"}, Expect::Refused},
      {{"-"}, Expect::Refused},
      {{"--"}, Expect::Refused},
      {{"--hidden=1"}, Expect::Refused},
      // A refusal wins over a request to print: the user learns about the typo at once.
      {{"--help", "--bogus"}, Expect::Refused},
      {{"--bogus", "--version"}, Expect::Refused},
  };
  for (const auto& [arguments, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto answer = app::answer_without_starting(arguments);
    switch (expected) {
      case Expect::Start:
        EXPECT_EQ(answer, std::nullopt);
        break;
      case Expect::Help:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exit_code, 0);
        EXPECT_EQ(answer->out, app::usage_text());
        EXPECT_EQ(answer->error, "");
        break;
      case Expect::Version:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exit_code, 0);
        // The line break is not part of version_text; the answer adds it.
        EXPECT_EQ(answer->out, app::version_text() + "\n");
        EXPECT_EQ(answer->error, "");
        break;
      case Expect::Refused:
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->exit_code, 2);
        EXPECT_EQ(answer->out, "");
        // Only the ending is compared, because the text before it names the option and differs
        // from row to row.
        EXPECT_TRUE(answer->error.ends_with(app::usage_text())) << answer->error;
        break;
    }
  }
}

TEST(CommandLine, TheErrorNamesTheFirstUnknownOption) {
  // "--hidden" is known and "-x" comes later, so the message names "--bogus" alone.
  const auto answer = app::answer_without_starting({"--hidden", "--bogus", "-x"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error, "tessary: unknown option '--bogus'\n" + app::usage_text());
}

TEST(CommandLine, TheUsageListsEveryOptionAndTheLink) {
  const auto usage = app::usage_text();
  for (const char* listed : {"--hidden", "--quick", "--version", "-v", "--help", "-h", "tessary:"}) {
    SCOPED_TRACE(listed);
    EXPECT_NE(usage.find(listed), std::string::npos);
  }
}

TEST(Version, NamesTheProductAndTheBuildsVersion) {
  EXPECT_EQ(app::version_text(), "Tessary " + std::string(config::version()));
  // The expected value is a macro, so a new version needs no edit here.
  EXPECT_EQ(config::version(), TESSARY_PROJECT_VERSION);
}

}  // namespace
}  // namespace tessary
