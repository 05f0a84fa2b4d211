// What a log line may show of a URL.
#include "popups/redact.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(Redact, KeepsSchemeHostAndPathOnly) {
  struct Case {
    const char* url;
    const char* logged;
  };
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
      {"data:text/plain,hello", "data://text/plain,hello"},
      {"data:text/html;base64,PGI+?q#f", "data://text/html;base64,PGI+"},
      {"mailto:someone@example.com?subject=hi", "mailto://someone@example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(popups::redact(std::string_view(c.url)), c.logged);
    const auto parsed = url::Url::parse(c.url);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(popups::redact(*parsed), c.logged);
  }
}

TEST(Redact, WithholdsTextThatDoesNotParse) {
  for (const char* text : {"", "not a url", "/chat?token=secret", "https://exa mple.com/?token=secret",
                           "http://", "https://u:secret@/x"}) {
    SCOPED_TRACE(text);
    const auto logged = popups::redact(std::string_view(text));
    EXPECT_EQ(logged, "(unparsable URL)");
  }
}

}  // namespace
}  // namespace tessary
