// What of a mailto: link reaches the mail client: never a field naming a file to attach.
#include "browser/mailto.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(Mailto, AttachmentFieldsAreDroppedAndTheRestKept) {
  struct Case {
    const char* given;
    const char* handed_on;
  };
  const std::vector<Case> cases = {
      {"mailto:ann@example.com", "mailto:ann@example.com"},
      {"mailto:ann@example.com?subject=Hi&body=Text", "mailto:ann@example.com?subject=Hi&body=Text"},
      {"mailto:ann@example.com?attach=/etc/passwd", "mailto:ann@example.com"},
      {"mailto:ann@example.com?attachment=file:///home/ann/.ssh/id_ed25519", "mailto:ann@example.com"},
      {"mailto:ann@example.com?subject=Hi&attach=/etc/passwd&body=x", "mailto:ann@example.com?subject=Hi&body=x"},
      {"mailto:ann@example.com?attach=/a&subject=Hi", "mailto:ann@example.com?subject=Hi"},
      {"mailto:ann@example.com?subject=Hi&attach=/a", "mailto:ann@example.com?subject=Hi"},
      {"mailto:?attach=/a&attachment=/b&ATTACH=/c", "mailto:"},
      // Any letter case, percent-encoded names, spaces around the name, no value at all.
      {"mailto:a@x?Attach=/a&AttachMent=/b&to=b@x", "mailto:a@x?to=b@x"},
      {"mailto:a@x?att%61ch=/a&%41TTACHMENT=/b", "mailto:a@x"},
      {"mailto:a@x?%20attach%20=/a&subject=s", "mailto:a@x?subject=s"},
      {"mailto:a@x?attach&subject=s", "mailto:a@x?subject=s"},
      {"mailto:a@x?attach=", "mailto:a@x"},
      // Names that only look alike stay, and so does a value that says "attach".
      {"mailto:a@x?attached=1&xattach=2&subject=attach=/a", "mailto:a@x?attached=1&xattach=2&subject=attach=/a"},
      // Empty fields and the fragment stay as they were.
      {"mailto:a@x?&attach=/a&&subject=s#frag", "mailto:a@x?&&subject=s#frag"},
      {"mailto:a@x?attach=/a#", "mailto:a@x#"},
      {"mailto:a@x?", "mailto:a@x?"},
      // The scheme in any case is "mailto" once parsed.
      {"MAILTO:a@x?ATTACH=/etc/passwd", "mailto:a@x"},
      // Other schemes go on unchanged.
      {"https://example.com/?attach=/etc/passwd", "https://example.com/?attach=/etc/passwd"},
      {"http://example.com/a?attachment=x#y", "http://example.com/a?attachment=x#y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto url = url::Url::parse(c.given);
    ASSERT_TRUE(url.has_value());
    const std::string handed_on = browser::without_mail_attachments(*url);
    EXPECT_EQ(handed_on, c.handed_on);
    // What is handed on is itself a URL, serialised as it parses.
    const auto again = url::Url::parse(handed_on);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), handed_on);
  }
}

}  // namespace
}  // namespace tessary
