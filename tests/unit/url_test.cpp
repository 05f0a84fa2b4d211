// The URL cases the shell itself relies on, plus the edges of the parser that are easy to break.
#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tessary::url::form_urlencode;
using tessary::url::Url;

// Runs Url::parse and form_urlencode through tables and single cases, and reads the result back
// through its accessors. A parse gives an optional: tests check that it holds a value before they
// read it, and rows that must fail expect it empty. In the tables a null pointer stands for a
// missing base or an expected failure, so loops branch on it before using the text. The seeded
// random test covers input the tables do not list, by parsing each serialisation again. The tests
// share no changing state and can run in any order.
struct Expected {
  const char* input;
  const char* base;  // nullptr: parsed on its own
  const char* href;  // nullptr: the parse must fail
  const char* origin;
};

// Rows to trace: "../up" against "/a/b/c" drops "c", then ".." drops "b", which leaves "/a/up". In
// "0x7f.1" the first part is 127 and the last part fills the remaining three bytes, giving
// 127.0.0.1. Port 65536 is one past what 16 bits hold, so it fails. An origin of "null" is that
// literal text, not a null pointer; the blob row takes its origin from the URL inside it.
const std::vector<Expected> kCases = {
    {"http://127.0.0.1:8080", nullptr, "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
    {"https://tessary.app/chat", nullptr, "https://tessary.app/chat", "https://tessary.app"},
    {"/robots.txt", "https://h:444/chat?q=1#x", "https://h:444/robots.txt", "https://h:444"},
    {"/chat?q=a", "https://tessary.app/settings", "https://tessary.app/chat?q=a",
     "https://tessary.app"},
    {"https://other.example/x", "https://tessary.app/chat", "https://other.example/x",
     "https://other.example"},
    {"?page=2", "https://tessary.app/chat?page=1#top", "https://tessary.app/chat?page=2",
     "https://tessary.app"},
    {"../up", "https://tessary.app/a/b/c", "https://tessary.app/a/up", "https://tessary.app"},
    {"//cdn.example/lib.js", "https://tessary.app/chat", "https://cdn.example/lib.js",
     "https://cdn.example"},
    {"HTTPS://TESSARY.APP:443/Chat", nullptr, "https://tessary.app/Chat", "https://tessary.app"},
    {"http://example.com:80/", nullptr, "http://example.com/", "http://example.com"},
    {"ws://[::1]:9000/socket", nullptr, "ws://[::1]:9000/socket", "ws://[::1]:9000"},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "http://127.0.0.1"},
    {"http://[0:0:0:0:0:ffff:c000:0280]/", nullptr, "http://[::ffff:c000:280]/",
     "http://[::ffff:c000:280]"},
    {"file:///C|/notes/../todo.txt", nullptr, "file:///C:/todo.txt", "null"},
    {"mailto:someone@example.com", nullptr, "mailto:someone@example.com", "null"},
    {"blob:https://tessary.app/1234", nullptr, "blob:https://tessary.app/1234",
     "https://tessary.app"},
    {"  \thttps://tessary.app/a\nb  ", nullptr, "https://tessary.app/ab", "https://tessary.app"},
    // Relative, empty and malformed input only resolves against a base.
    {"/robots.txt", nullptr, nullptr, nullptr},
    {"", nullptr, nullptr, nullptr},
    {"chat", nullptr, nullptr, nullptr},
    {"not a url", nullptr, nullptr, nullptr},
    {"https://", nullptr, nullptr, nullptr},
    {"http://exa mple.com/", nullptr, nullptr, nullptr},
    {"http://1.2.3.256/", nullptr, nullptr, nullptr},
    {"http://[::1/", nullptr, nullptr, nullptr},
    {"https://h:65536/", nullptr, nullptr, nullptr},
    {"https://h:12a/", nullptr, nullptr, nullptr},
};

TEST(Url, ParsesTheCasesTheShellUses) {
  for (const auto& c : kCases) {
    // The "(none)" text is needed because appending a null char pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.input) + " against " + (c.base ? c.base : "(none)"));
    // A string_view must not be built from a null pointer, so a row without a base takes the
    // one-argument call. The other form of base, a pointer to a parsed Url, is used in
    // ReparsesItsOwnSerialisation.
    const auto url = c.base ? Url::parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    if (c.href == nullptr) {
      // The message is evaluated only when the check fails, which is when url holds a value, so
      // href() is never read from an empty optional.
      EXPECT_FALSE(url.has_value()) << url->href();
      // Failing rows have a null href and origin, which must not reach the string comparisons
      // below.
      continue;
    }
    // ASSERT leaves the whole test at the first row that wrongly fails, because the lines below
    // dereference url; the rows after it are then not run.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

// "not a base" has no scheme, so it cannot parse on its own and leaves the relative "/chat"
// nothing to resolve against. The failure comes back as an empty optional.
TEST(Url, FailsWhenTheBaseFails) {
  EXPECT_FALSE(Url::parse("/chat", std::string_view("not a base")).has_value());
}

// The input differs from its serialisation in two places: the host is lowercased, and 443, the
// default port of https, is dropped. That is why port() is empty and host() equals hostname()
// here. The origin leaves out the user name and password, which href() keeps.
TEST(Url, SplitsEveryComponent) {
  const auto url = Url::parse("https://user:pw@Host.Example:443/p?q#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://user:pw@host.example/p?q#f");
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->host(), "host.example");
  EXPECT_EQ(url->hostname(), "host.example");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->pathname(), "/p");
  EXPECT_EQ(url->search(), "?q");
  EXPECT_EQ(url->hash(), "#f");
  EXPECT_TRUE(url->has_query());
  EXPECT_TRUE(url->has_fragment());
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->origin(), "https://host.example");
}

// 8080 is not the default port of http, so it stays: host() includes it and hostname() does not.
TEST(Url, KeepsANonDefaultPort) {
  const auto url = Url::parse("http://h:8080/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->port(), std::optional<std::uint16_t>(8080));
  EXPECT_EQ(url->host(), "h:8080");
  EXPECT_EQ(url->hostname(), "h");
}

// search() and hash() give empty text for a bare "?" or "#", so they cannot show that the
// delimiter was there. has_query(), has_fragment() and href() do, and the serialisation has to
// keep both characters to parse back to the same URL.
TEST(Url, TellsAnEmptyQueryFromNone) {
  const auto empty = Url::parse("https://h/p?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->has_query());
  EXPECT_TRUE(empty->has_fragment());
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->href(), "https://h/p?#");
  const auto none = Url::parse("https://h/p");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_query());
  EXPECT_FALSE(none->has_fragment());
}

// Without "//" after the scheme there is no host, and everything after "data:" is the path, comma
// included.
TEST(Url, OpaqueAndNullHosts) {
  const auto data = Url::parse("data:text/plain,hi");
  ASSERT_TRUE(data.has_value());
  EXPECT_FALSE(data->has_host());
  EXPECT_FALSE(data->is_special());
  EXPECT_EQ(data->pathname(), "text/plain,hi");
  EXPECT_EQ(data->origin(), "null");
  const auto opaque = Url::parse("sc://Opaque.Host/x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->hostname(), "Opaque.Host");  // non-special hosts keep their case
}

// The capital U+00DC is mapped to U+00FC before the Punycode step, so both spellings give the same
// host. href() and origin() carry the ASCII form too, not the typed one.
TEST(Url, MapsInternationalDomainsToAscii) {
  const auto url = Url::parse("https://bücher.example/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname(), "xn--bcher-kva.example");
  EXPECT_EQ(url->href(), "https://xn--bcher-kva.example/");
  EXPECT_EQ(url->origin(), "https://xn--bcher-kva.example");
  const auto upper = Url::parse("https://BÜCHER.example/");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->hostname(), "xn--bcher-kva.example");
}

TEST(Url, MapsWhatIdnaAllowsEvenWhereIdna2008DoesNot) {
  struct Case {
    const char* input;
    const char* hostname;  // nullptr: the parse must fail
  };
  // Some literals are split after a hex escape because "\x" takes in every hex digit that follows:
  // joined to "bar", "\x82" would swallow the "b" and "a". In the last row the full-width
  // characters turn into "%41" only during mapping, after percent-decoding is done, so the "%"
  // stays and is forbidden in a host.
  const std::vector<Case> cases = {
      {"https://faß.example/", "xn--fa-hia.example"},  // non-transitional: ß stays
      {"https://☃.example/", "xn--n3h.example"},
      {"https://a☃b-Ü.x/", "xn--ab--joa6058b.x"},
      {"https://ab--cé.example/", "xn--ab--c-fsa.example"},  // hyphens are not checked
      {"https://é-.x/", "xn----9fa.x"},
      {"https://-é.x/", "xn----bga.x"},
      {"https://www.foo\xE3\x80\x82"
       "bar.com/",
       "www.foo.bar.com"},                                  // U+3002 separates labels
      {"https://a.b.XN--pokxncvks/", "a.b.xn--pokxncvks"},  // all-ASCII: only lowercased
      {"https://xn--pokxncvks.\xC3\xA9/", nullptr},         // not so beside a Unicode label
      {"https://\xC2\xAD/", nullptr},                       // nothing left after mapping
      {"https://\xEF\xBF\xBD/", nullptr},                   // U+FFFD is disallowed
      {"https://\xD9\xA1"
       "1/",
       nullptr},  // breaks the bidi rule
      {"https://a\xE2\x80\x8D"
       "b/",
       nullptr},                                                       // a joiner out of context
      {"https://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com/", nullptr},  // maps to "%41"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = Url::parse(c.input);
    if (c.hostname == nullptr) {
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->hostname(), c.hostname);
    }
  }
}

// The expected label is 4 + 2 + 70 = 76 characters, past the 63 a DNS label may hold, and must
// still be returned.
TEST(Url, MapsOverlongLabelsWithoutALengthLimit) {
  std::string label;
  for (int i = 0; i < 70; ++i) label += "\xC3\x9C";  // U+00DC, which maps to U+00FC
  const auto url = Url::parse("https://" + label + ".x/");
  ASSERT_TRUE(url.has_value());
  // Punycode writes the first U+00FC as the distance 252 - 128 = 124, which is "tda". Each of the
  // other 69 adds a distance of 0, a single "a", so the result is "td" and 70 times "a".
  EXPECT_EQ(url->hostname(), "xn--td" + std::string(70, 'a') + ".x");
}

// U+2028 is valid and is encoded byte by byte as %E2%80%A8. Each malformed piece turns into one
// U+FFFD, written %EF%BF%BD; the two bytes E2 82 of the cut-off sequence count as one piece, not
// two.
TEST(Url, PercentEncodesOddInputWithoutThrowing) {
  // U+2028, then bytes that are not UTF-8 at all (a lone continuation byte, a truncated sequence).
  const std::string input =
      "https://h/a\xE2\x80\xA8"
      "b\x80"
      "c\xE2\x82?q\xFF#f\xC3";
  const auto url = Url::parse(input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->pathname(), "/a%E2%80%A8b%EF%BF%BDc%EF%BF%BD");
  EXPECT_EQ(url->search(), "?q%EF%BF%BD");
  EXPECT_EQ(url->hash(), "#f%EF%BF%BD");
  // A bad byte that a path, query or fragment replaces makes a host fail instead.
  EXPECT_FALSE(Url::parse("https://h\xFF/").has_value());
}

// Arbitrary bytes after a few typical starts: parsing never throws, and whatever parses serialises
// to a URL that parses back to itself.
TEST(Url, ReparsesItsOwnSerialisation) {
  // The starts lead into different branches: no scheme, special, file, opaque and blob URLs, and
  // an address or port already begun.
  const std::vector<std::string> starts = {
      "",    "http://", "https://h/", "file:",      "file:///",
      "sc:", "sc://",   "blob:",      "ws://[::1]", "http://1.2.3.4:"};
  // Characters are drawn byte by byte, so multi-byte sequences usually come out broken. Do not add
  // a NUL inside the literal: std::string built from a char pointer stops there and would lose the
  // rest. The second literal is appended separately because "\xFF" followed by "a" would read as
  // one longer escape.
  const std::string alphabet =
      std::string("/\\?#@:[]%.|^ \t\n\x01\x7F\x80\xC3\xA9\xE2\x98\x83\xFF") + "aZ09-_~+.%2e%2E..C|";
  std::mt19937 random(20240611);  // fixed, so a failure reproduces
  std::size_t parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input = starts[random() % starts.size()];
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) input.push_back(alphabet[random() % alphabet.size()]);
    std::optional<Url> url;
    // url is declared outside the macro because a variable declared in its statement would not
    // outlive it.
    ASSERT_NO_THROW(url = Url::parse(input)) << input;
    if (!url) continue;
    ++parsed;
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value()) << "input " << input << " gave " << url->href();
    EXPECT_EQ(again->href(), url->href()) << "input " << input;
    // Input that parsed alone must also parse with a base. Only success is checked, not that the
    // result is equal.
    const auto resolved = Url::parse(input, &*url);
    EXPECT_TRUE(resolved.has_value()) << "input " << input << " against itself";
  }
  // Without this lower bound the test would pass even if every input were refused, since the loop
  // skips those.
  EXPECT_GT(parsed, 1000U);  // the generator must actually reach the parser's success paths
}

// The scheme's case and the default port disappear in parsing, so the first two are equal. The
// trailing slash is part of the path and keeps the third apart.
TEST(Url, ComparesBySerialisation) {
  const auto a = Url::parse("HTTPS://tessary.app:443/chat");
  const auto b = Url::parse("https://tessary.app/chat");
  const auto c = Url::parse("https://tessary.app/chat/");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
}

// A space becomes "+", so a real "+" has to become %2B to stay distinct. Of the punctuation in the
// third row only "*", "-", "." and "_" stay as they are. An empty pair still gives "=", while an
// empty list gives empty text.
TEST(FormUrlencode, EncodesPairs) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{{"q", "a b&c"}}, "q=a+b%26c"},
      {{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
      {{{"k", "*-._~!'()+="}}, "k=*-._%7E%21%27%28%29%2B%3D"},
      {{{"ü", "€"}}, "%C3%BC=%E2%82%AC"},
      {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
      {{{"", ""}}, "="},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode(c.pairs), c.expected);
}

}  // namespace
