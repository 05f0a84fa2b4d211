// Conformance against the web-platform-tests URL cases (shared test data, used in place).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

using tessary::url::Url;

const std::filesystem::path kSharedDir = std::filesystem::path(TESSARY_SOURCE_DIR) / ".." / "shared";
const std::filesystem::path kDataFile = kSharedDir / "testdata" / "wpt" / "urltestdata.json";

bool is_surrogate_escape(const std::string& text, std::size_t i, unsigned lo, unsigned hi) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
  unsigned value = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return value >= lo && value <= hi;
}

// The data deliberately holds lone surrogates, which a strict JSON parser rejects; a browser
// would pass them on as U+FFFD, so that is what they become here.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) &&
        is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
      out.append(text, i, 12);
      i += 11;
    } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      i += 1;
    }
  }
  return out;
}

std::string port_text(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

// Empty when the case passes, else what went wrong.
std::string run_case(const nlohmann::json& test) {
  const std::string input = test.at("input").get<std::string>();
  std::optional<Url> base;
  if (test.contains("base") && test.at("base").is_string()) {
    base = Url::parse(test.at("base").get<std::string>());
    if (!base) return "base does not parse";
  }
  const auto url = Url::parse(input, base ? &*base : nullptr);
  if (test.value("failure", false))
    return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed, expected " + test.at("href").get<std::string>();

  std::ostringstream diff;
  const auto check = [&](const char* field, const std::string& actual) {
    if (!test.contains(field)) return;
    const std::string expected = test.at(field).get<std::string>();
    if (actual != expected) diff << field << ": got '" << actual << "' want '" << expected << "'; ";
  };
  check("href", url->href());
  check("origin", url->origin());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", port_text(*url));
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  return diff.str();
}

TEST(UrlConformance, WebPlatformTestCases) {
  // Skipped only where the shared folder is absent altogether (a checkout on its own); where it
  // is there, data that cannot be read is a failure, never a quiet skip.
  if (!std::filesystem::exists(kSharedDir))
    GTEST_SKIP() << "no shared test data beside this checkout (" << kSharedDir.string() << ")";
  std::ifstream in(kDataFile, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read the URL conformance data at " << kDataFile.string();
  std::stringstream raw;
  raw << in.rdbuf();
  const auto cases = nlohmann::json::parse(replace_lone_surrogates(raw.str()));
  ASSERT_TRUE(cases.is_array());

  std::size_t total = 0;
  std::size_t passed = 0;
  std::vector<std::string> failures;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // the strings are section comments
    ++total;
    const std::string problem = run_case(test);
    if (problem.empty()) {
      ++passed;
    } else {
      const std::string base = test.contains("base") && test.at("base").is_string()
                                   ? test.at("base").get<std::string>()
                                   : std::string("(none)");
      failures.push_back(nlohmann::json(test.at("input")).dump() + " base " +
                         nlohmann::json(base).dump() + ": " + problem);
    }
  }
  std::cout << "url conformance: " << passed << " of " << total << " pass\n";
  for (const auto& f : failures) std::cout << "  FAIL " << f << '\n';
  ASSERT_GT(total, 0U);
  EXPECT_GE(passed * 100, total * 99) << failures.size() << " conformance cases fail";
}

}  // namespace
