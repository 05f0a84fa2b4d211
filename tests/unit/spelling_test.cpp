// Spelling languages: the user's locale names matched to the installed dictionaries.
#include "support/spelling.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessary {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Spelling, LocaleToDictionaries) {
  const std::vector<std::string> installed = {"en_US", "en_GB", "de_DE", "de_AT", "fr_FR"};
  EXPECT_THAT(spelling::languages({"en_GB.UTF-8", "en_GB", "en.UTF-8", "en", "C"}, installed), ElementsAre("en_GB"));
  // A region without its own dictionary takes the language's first one.
  EXPECT_THAT(spelling::languages({"de_CH.UTF-8", "de_CH", "de", "C"}, installed), ElementsAre("de_AT"));
  // Several languages (LANGUAGE=fr:de), in the user's order, without repeats.
  EXPECT_THAT(spelling::languages({"fr_FR", "fr", "de_DE", "de", "fr_FR"}, installed), ElementsAre("fr_FR", "de_DE"));
  EXPECT_THAT(spelling::languages({"C", "POSIX"}, installed), IsEmpty());
  EXPECT_THAT(spelling::languages({"ja_JP.UTF-8", "ja"}, installed), IsEmpty());
  EXPECT_THAT(spelling::languages({"en_US@euro"}, installed), ElementsAre("en_US"));
}

}  // namespace
}  // namespace tessary
