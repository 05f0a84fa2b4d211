// What a log line may show of a URL.
#include "support/log_redact.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

// Checks the log forms of URLs and text against exact expected strings, so one stray byte fails a
// case. log::redact takes raw text, which it may have to withhold, or a parsed url::Url, and the
// first test requires the same answer from both. The other tests bound the length of the result,
// check where log::cut_for_log may cut, and require one fixed text for input that does not parse.
// The tests share no state.
TEST(Redact, KeepsSchemeHostAndPathOnly) {
  struct Case {
    const char* url;
    const char* logged;
  };
  // Credentials, port, query and fragment go, and a missing path becomes a slash. The names
  // about:blank and about:srcdoc are shown, but about:blank/more is cut to about: like other
  // hostless text.
  const std::vector<Case> cases = {
      {"https://tessary.app/chat", "https://tessary.app/chat"},
      {"https://u:p@tessary.app:8443/chat?q=secret#frag", "https://tessary.app/chat"},
      {"https://user@tessary.app/", "https://tessary.app/"},
      {"https://:pw@tessary.app/a", "https://tessary.app/a"},
      {"https://tessary.app", "https://tessary.app/"},
      {"https://tessary.app/a/b?#", "https://tessary.app/a/b"},
      {"https://tessary.app/a#b?c", "https://tessary.app/a"},
      {"https://TESSARY.app/A%20b", "https://tessary.app/A%20b"},
      {"http://127.0.0.1:5173", "http://127.0.0.1/"},
      {"http://[::1]:8080/x?y", "http://[::1]/x"},
      {"https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example/"},
      {"file:///tmp/a.txt?x", "file:///tmp/a.txt"},
      {"tessary-shell://app/connect.html?retry=1", "tessary-shell://app/connect.html"},
      {"about:blank", "about://blank"},
      {"about:blank#x", "about://blank"},
      {"about:srcdoc", "about://srcdoc"},
      // Without a host the rest is content (a page, a script, an address): the scheme alone.
      {"data:text/plain,hello", "data:"},
      {"data:text/html;base64,PGI+?q#f", "data:"},
      {"DATA:text/html,<script>secret()</script>", "data:"},
      {"javascript:fetch('/steal?'+document.cookie)", "javascript:"},
      {"blob:https://tessary.app/8d6f1c1e-0000-4000-8000-000000000000", "blob:"},
      {"mailto:someone@example.com?subject=hi", "mailto:"},
      {"about:hello%20there", "about:"},
      {"about:blank/more", "about:"},
      {"tessary:chat", "tessary:"},
      {"tessary://chat/thread", "tessary://chat/thread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(log::redact(std::string_view(c.url)), c.logged);
    const auto parsed = url::Url::parse(c.url);
    // ASSERT leaves the test on failure, since parsed is dereferenced right after.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(log::redact(*parsed), c.logged);
  }
}

// However long the path or host, a logged URL is cut to a fixed length, the cut marked.
TEST(Redact, LongUrlsAreCutToAFixedLength) {
  struct Case {
    std::string url;
    std::string logged;
  };
  const std::string origin = "https://tessary.app/";
  // The origin is 20 bytes, so origin plus fits is exactly kMaxLoggedUrl and passes whole. With
  // one byte more, letters give way to the three dots and the result is again exactly that long.
  const std::string fits(log::kMaxLoggedUrl - origin.size(), 'a');
  const std::vector<Case> cases = {
      {origin + fits, origin + fits},
      {origin + fits + "b", origin + fits.substr(3) + "..."},
      {origin + std::string(100000, 'p') + "?q=1", origin + std::string(log::kMaxLoggedUrl - origin.size() - 3, 'p') + "..."},
      {"https://" + std::string(300, 'h') + ".example/", "https://" + std::string(log::kMaxLoggedUrl - 8 - 3, 'h') + "..."},
      {"data:text/plain," + std::string(100000, 'x'), "data:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 40));
    const auto logged = log::redact(std::string_view(c.url));
    EXPECT_EQ(logged, c.logged);
    EXPECT_LE(logged.size(), log::kMaxLoggedUrl);
  }
}

TEST(Redact, CutForLogNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string cut;
  };
  // The dots count towards the limit. At limit 7 there is room for 4 bytes: a, b and one two-byte
  // character. At 5 the 2 bytes left cannot hold a three-byte character, so only the dots remain.
  // At 2 the dots themselves are cut.
  const std::vector<Case> cases = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"eleven char", 10, "eleven ..."},
      {"ab\xc3\xa9\xc3\xa9\xc3\xa9", 7, "ab\xc3\xa9..."},  // not "ab\xc3\xa9\xc3" + "..."
      {"\xe4\xbe\x8b\xe4\xbe\x8b", 5, "..."},
      {"abcdef", 2, ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(log::cut_for_log(c.text, c.limit), c.cut);
  }
}

TEST(Redact, WithholdsTextThatDoesNotParse) {
  // Several of these carry a secret, so the answer must be a fixed text that echoes none of the
  // input. Only the text overload can be tried, as there is no Url to pass.
  for (const char* text : {"", "not a url", "/chat?token=secret", "https://exa mple.com/?token=secret",
                           "http://", "https://u:secret@/x"}) {
    SCOPED_TRACE(text);
    const auto logged = log::redact(std::string_view(text));
    EXPECT_EQ(logged, "(unparsable URL)");
  }
}

}  // namespace
}  // namespace tessary
