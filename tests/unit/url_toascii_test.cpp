// Domain to ASCII against the web-platform-tests host cases (shared test data, used in place),
// run the way that project's harness runs them: each input becomes the host of
// "https://" + input + "/x", with the code points that would end the host percent-encoded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

using tessary::url::Url;

const std::filesystem::path kSharedDir =
    std::filesystem::path(TESSARY_SOURCE_DIR) / ".." / "shared";
const std::filesystem::path kDataFile = kSharedDir / "testdata" / "wpt" / "toascii.json";

// Cases the Unicode data this build runs on cannot pass, each with the reason. A case listed here
// that passes is reported, so the list shrinks when the data is newer.
const std::map<std::string, std::string>& known_failures() {
  // ICU 72 carries Unicode 15.0's IDNA mapping table; Unicode 15.1 ignores more default-ignorable
  // code points and maps some that were disallowed, and these cases expect the newer table.
  static const std::map<std::string, std::string> kKnown = {
      {"look\u180Eout.net", "U+180E ignored since Unicode 15.1, disallowed before"},
      {"look\u206Bout.net", "U+206B ignored since Unicode 15.1, disallowed before"},
      {"\u04C0.com", "U+04C0 maps to U+04CF since Unicode 15.1, disallowed before"},
      {"\U0002F868.com", "U+2F868 maps to U+36FC since Unicode 15.1, disallowed before"},
      {"\u2183.com", "U+2183 maps to U+2184 since Unicode 15.1, disallowed before"},
      {"\u1E9E.com", "U+1E9E maps to U+00DF since Unicode 15.1, to \"ss\" before"},
      {"\u1E9E.foo.com", "U+1E9E maps to U+00DF since Unicode 15.1, to \"ss\" before"},
  };
  return kKnown;
}

std::string encode_host_ending_code_points(const std::string& input) {
  std::string out;
  for (const char c : input) {
    switch (c) {
      case ':': out += "%3A"; break;
      case '/': out += "%2F"; break;
      case '?': out += "%3F"; break;
      case '#': out += "%23"; break;
      case '\\': out += "%5C"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Empty when the case passes, else what went wrong.
std::string run_case(const std::string& input, const nlohmann::json& output) {
  const auto url = Url::parse("https://" + encode_host_ending_code_points(input) + "/x");
  if (output.is_null())
    return url ? "parsed with host '" + url->host() + "', expected failure" : std::string();
  const std::string expected = output.get<std::string>();
  if (!url) return "failed, expected '" + expected + "'";
  std::string problem;
  if (url->host() != expected) problem += "host '" + url->host() + "' want '" + expected + "'; ";
  if (url->hostname() != expected) problem += "hostname '" + url->hostname() + "'; ";
  if (url->pathname() != "/x") problem += "pathname '" + url->pathname() + "'; ";
  if (url->href() != "https://" + expected + "/x") problem += "href '" + url->href() + "'; ";
  return problem;
}

TEST(UrlConformance, WebPlatformHostCases) {
  // Skipped only where the shared folder is absent altogether (a checkout on its own); where it
  // is there, data that cannot be read is a failure, never a quiet skip.
  if (!std::filesystem::exists(kSharedDir))
    GTEST_SKIP() << "no shared test data beside this checkout (" << kSharedDir.string() << ")";
  std::ifstream in(kDataFile, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read the host conformance data at " << kDataFile.string();
  std::stringstream raw;
  raw << in.rdbuf();
  const auto cases = nlohmann::json::parse(raw.str());
  ASSERT_TRUE(cases.is_array());

  std::size_t total = 0;
  std::size_t passed = 0;
  std::vector<std::string> unexpected;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // the strings are comments
    const std::string input = test.at("input").get<std::string>();
    if (input.empty()) continue;      // the harness skips it: "https:///x" has no host to test
    ++total;
    const std::string problem = run_case(input, test.at("output"));
    const auto known = known_failures().find(input);
    const std::string shown = nlohmann::json(input).dump();
    if (problem.empty()) {
      ++passed;
      if (known != known_failures().end())
        std::cout << "  NOW PASSES (drop it from the known failures) " << shown << '\n';
    } else if (known != known_failures().end()) {
      std::cout << "  KNOWN " << shown << ": " << problem << "(" << known->second << ")\n";
    } else {
      unexpected.push_back(shown + ": " + problem);
    }
  }
  std::cout << "host conformance: " << passed << " of " << total << " pass\n";
  for (const auto& f : unexpected) std::cout << "  FAIL " << f << '\n';
  ASSERT_GT(total, 0U);
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " host cases fail";
}

}  // namespace
