// Semantic versions: what parses, and precedence on semver.org's own examples.
#include "support/semver.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

// Parses versions, compares them and writes them back as text, checking the results against fixed
// tables. The v helper turns text into a Version for the tests that expect valid input; when
// parsing fails it records the failure and returns a default Version, so the caller goes on
// instead of reading an empty result. The refusal test calls semver::parse directly.
semver::Version v(const std::string& text) {
  auto parsed = semver::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(semver::Version{});
}

TEST(Semver, PrecedenceFollowsSemverOrgExamples) {
  // Each list is in ascending precedence, as semver.org 2.0.0 (items 11.2 to 11.4) gives them.
  const std::vector<std::vector<std::string>> chains = {
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      // Numbers compare as numbers, not text; a shorter pre-release list ranks lower.
      {"0.9.9", "0.10.0", "0.10.10", "10.0.0"},
      {"1.0.0-2", "1.0.0-10", "1.0.0-a", "1.0.0-a.1", "1.0.0-a.1.0"},
      {"1.0.0-A", "1.0.0-Z", "1.0.0-a"},  // ASCII order for alphanumeric identifiers
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        SCOPED_TRACE(chain[i] + " vs " + chain[j]);
        // Position stands for rank, so i <=> j is the expected answer. Trying all pairs, both ways
        // round and each version with itself, also covers symmetry, equality and steps that skip
        // entries.
        EXPECT_EQ(semver::compare(v(chain[i]), v(chain[j])), i <=> j);
      }
    }
  }
}

TEST(Semver, BuildMetadataDoesNotChangePrecedence) {
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"1.0.0-alpha+001", "1.0.0-alpha"},
           {"1.0.0+20130313144700", "1.0.0"},
           {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta+other"},
           {"1.0.0+21AF26D3----117B344092BD", "1.0.0"}}) {
    SCOPED_TRACE(a + " vs " + b);
    EXPECT_EQ(semver::compare(v(a), v(b)), std::strong_ordering::equal);
  }
}

TEST(Semver, TextFormRoundTrips) {
  // The last entry starts with 2^64 - 1, the largest unsigned 64-bit value. The refusal table
  // below holds the next number up, which must be an error and not wrap to 0.
  for (const char* text : {"0.1.0", "1.0.0-alpha", "1.0.0-x.7.z.92", "1.0.0-x-y-z.--",
                           "1.0.0-alpha+001", "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_EQ(v(text).text(), text);
  }
}

TEST(Semver, InvalidVersionsAreRefused) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3-01", "1.2.3-alpha..1", "1.2.3+", "1.2.3+a..b",
                           "1.2.3-al pha", "1.2.3-é", " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.-3",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(semver::parse(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tessary
