// The texts a bridge call arrives as, on their own: the relay's head and the page's arguments
// (the calls themselves are proven end to end in tests/e2e/test_bridge.py).
#include "platform/bridge_message.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

struct ArgumentCase {
  const char* text;
  std::optional<std::string> error;  // nothing: decoded
};

TEST(BridgeMessage, ArgumentTextsDecodeOrSayWhyNot) {
  const std::vector<ArgumentCase> cases = {
      {R"({"overlay":true})", std::nullopt},
      {"[]", std::nullopt},
      {"{", "not JSON text"},
      {R"({"text":"\ud800"})", "a string holds a lone UTF-16 surrogate"},
      // Found by fuzzing: a number past what a double holds threw an exception that is not a
      // parse error, which ended the shell.
      {R"({"unread":1e400})", "not JSON text"},
      {"22222222e222222222232222222222", "not JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = platform::parse_arguments(c.text);
    ASSERT_EQ(decoded.has_value(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(decoded.error().message, *c.error);
      EXPECT_EQ(decoded.error().kind, platform::ErrorKind::Invalid);
    }
  }
}

TEST(BridgeMessage, HeadsOfAnotherShapeAreRefused) {
  const auto head = platform::parse_call_head(
      R"({"command":"quick_hide","url":"https://tessary.app/","origin":"https://tessary.app","top":true,"size":2,"window":null})");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->command, "quick_hide");
  EXPECT_EQ(head->size, 2u);
  EXPECT_FALSE(head->window.has_value());
  for (const char* text : {"", "[]", R"({"command":1,"url":"","origin":"","top":true,"size":0})",
                           R"({"command":"a","url":"","origin":"","top":true,"size":-1})",
                           R"({"command":"a","url":"","origin":"","top":true,"size":1e400})",
                           R"({"command":"a","url":"","origin":"","top":1,"size":0})",
                           R"({"command":"a","url":"","origin":"","top":true,"size":0,"window":5})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(platform::parse_call_head(text).has_value());
  }
}

}  // namespace
}  // namespace tessary
