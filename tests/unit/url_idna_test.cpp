// Domain to ASCII where the order of its steps matters, and where its library sets a bound.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

using tessary::url::Url;

struct Case {
  std::string host;
  std::optional<std::string> hostname;  // nothing: the parse must fail
};

void expect_hosts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto url = Url::parse("https://" + c.host + "/x");
    if (!c.hostname) {
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->hostname(), c.hostname);
    }
  }
}

TEST(UrlIdna, ChecksForbiddenCodePointsAfterNormalisation) {
  // "<", "=" and ">" with U+0338 COMBINING LONG SOLIDUS OVERLAY compose to U+226E, U+2260 and
  // U+226F, which are allowed; on their own, or where nothing composes them, they stay forbidden.
  expect_hosts({
      {"<\xCC\xB8", "xn--gdh"},
      {">\xCC\xB8", "xn--hdh"},
      {"=\xCC\xB8", "xn--1ch"},
      {"<\xC2\xAD\xCC\xB8.example", "xn--gdh.example"},  // a soft hyphen between is ignored
      {"a<\xC3\xA9", std::nullopt},
      {"\xC3\xA9%3C", std::nullopt},             // percent-decoded before the check
      {"\xC3\xA9%00", std::nullopt},             // NUL survives mapping and is forbidden
      {"\xC3\xA9%25", std::nullopt},             // so is "%" itself
      {"\xEF\xBC\x9C\xC3\xA9", std::nullopt},    // U+FF1C maps to "<"
      {"\xC3\xA9\xEF\xBC\x8F" "a", std::nullopt},  // U+FF0F maps to "/"
  });
}

TEST(UrlIdna, IgnoresOnlyTheHyphenAndLengthChecks) {
  const std::string long_label(64, 'x');
  expect_hosts({
      {"a\xE2\x80\xA0--", "xn--a---kp0a"},       // "--" in the third and fourth place
      {"-\xE2\x80\xA0", "xn----xhn"},            // leading hyphen
      {"x..\xC3\x9F", "x..xn--zca"},             // an empty label
      {long_label + "\xE2\x80\xA0", "xn--" + long_label + "-jw34b"},
      {"\xD9\x8A" "a", std::nullopt},            // CheckBidi stays on
      {"\xE2\x80\x8D.example", std::nullopt},    // so does CheckJoiners
      {"xn--a.\xC3\x9F", std::nullopt},          // and the Punycode of "xn--" labels is checked
      {"\xCC\x81" "a.example", std::nullopt},    // a label may not start with a combining mark
  });
}

// ICU encodes labels of at most 1000 code points, as the web engine's own URL parser does; a DNS
// label holds 63 bytes, so no host that resolves is lost.
TEST(UrlIdna, RefusesLabelsPastIcusBound) {
  std::string fits;
  for (int i = 0; i < 1000; ++i) fits += "\xC3\xA9";
  const auto url = Url::parse("https://" + fits + ".example/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname().substr(0, 10), "xn--9caaaa");
  EXPECT_FALSE(Url::parse("https://" + fits + "\xC3\xA9.example/").has_value());
}

// A long name goes to ICU in pieces (so that the time grows with its length, not its square);
// the result is the one the whole name gives, also for CheckBidi, which looks across labels: a
// right-to-left label anywhere makes every label of the name meet the Bidi Rule.
TEST(UrlIdna, LongNamesGiveWhatTheWholeNameGives) {
  const std::string cjk = "\xE4\xBE\x8B";  // U+4F8B, left-to-right
  const std::string hebrew = "\xD7\x90";   // U+05D0, right-to-left
  auto ascii = [](const std::string& label) { return Url::parse("https://" + label + "/")->hostname(); };
  auto labels = [](const std::string& label, std::size_t count, const std::string& separator = ".") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? separator : "") + label;
    return out;
  };
  constexpr std::size_t kMany = 3000;  // far more than one piece
  const std::string cjk_ascii = ascii(cjk);
  expect_hosts({
      {labels(cjk, kMany), labels(cjk_ascii, kMany)},
      {labels(cjk, kMany, ".."), labels(cjk_ascii, kMany, "..")},
      {labels(cjk, kMany) + ".", labels(cjk_ascii, kMany) + "."},
      {labels(cjk, kMany, "\xE3\x80\x82"), labels(cjk_ascii, kMany)},  // U+3002 separates too
      // Right to left at one end, a label breaking the Bidi Rule at the other: refused either way,
      // as the short name is.
      {"1a." + cjk + "." + hebrew, std::nullopt},
      {"1a." + labels(cjk, kMany) + "." + hebrew, std::nullopt},
      {hebrew + "." + labels(cjk, kMany) + ".1a", std::nullopt},
      {hebrew + "." + labels(cjk, kMany) + ".a-", std::nullopt},
      // Without a right-to-left label the rule does not apply; with one, labels that keep it stay.
      {"1a." + labels(cjk, kMany), "1a." + labels(cjk_ascii, kMany)},
      {hebrew + "." + labels(cjk, kMany) + ".a1", ascii(hebrew) + "." + labels(cjk_ascii, kMany) + ".a1"},
      // A label failing another check far into the name still fails it.
      {labels(cjk, kMany) + ".\xE2\x80\x8D", std::nullopt},
      {labels(cjk, kMany) + ".xn--a", std::nullopt},
      {labels(cjk, kMany) + ".a<b", std::nullopt},
  });
}

}  // namespace
