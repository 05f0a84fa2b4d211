#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::semver {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // kept for display; never affects precedence

  // Text form: "1.2.3-rc.1+build.5".
  std::string text() const;
};

// Strict parse: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<Version> parse(std::string_view text);

// Precedence as semver.org orders it: numbers first, a pre-release below its release,
// pre-release identifiers compared one by one (numeric ones numerically and below alphanumeric
// ones, a shorter list below a longer one that starts with it); build metadata ignored.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace tessary::semver
