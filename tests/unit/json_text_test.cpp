// Values written into page scripts: exact literals, and no text that can end the literal early.
#include "support/json_text.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/utf8.h"

namespace tessary {
namespace {

// Pins how text becomes a JSON string literal for use in page scripts. One test compares exact
// literals, and another parses literals back and compares them with the text they came from. The
// rest feed in invalid UTF-8 and absent values. The expected literals for broken input are built
// with this three-byte constant, so they change together with it.
const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

TEST(JsonLiteral, ExactText) {
  struct Case {
    const char* name;
    std::string text;
    std::string literal;
  };
  // Split literals such as "a\xff" "b" keep the b out of the hex escape, which takes every hex
  // digit that follows. The NUL case passes its length because a plain C string would end there.
  // Counts matter too: the truncated \xe2\x80 gives one replacement, while \xc0\xaf gives two, one
  // for each byte.
  const std::vector<Case> cases = {
      {"empty", "", R"("")"},
      {"plain", "/chat?q=a+b&c=%20", R"("/chat?q=a+b&c=%20")"},
      {"quotation mark", "a\"b", R"("a\"b")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other control characters", "\x01\x1f", R"("\u0001\u001f")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL is no control character here", "\x7f", "\"\x7f\""},
      {"solidus and markup unchanged", "</script><!--", R"("</script><!--")"},
      {"apostrophe unchanged", "it's", R"("it's")"},
      {"line and paragraph separators unchanged", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "\"a\xe2\x80\xa8" "b\xe2\x80\xa9\""},
      {"non-ASCII unchanged", "caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"invalid byte", "a\xff" "b", "\"a" + kReplacement + "b\""},
      {"truncated sequence at the end", "x\xe2\x80", "\"x" + kReplacement + "\""},
      {"truncated sequence before a quotation mark", "\xe2\x80\"x", "\"" + kReplacement + "\\\"x\""},
      {"truncated sequence before a backslash", "\xc3\\", "\"" + kReplacement + "\\\\\""},
      {"overlong encoding", "\xc0\xaf", "\"" + kReplacement + kReplacement + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_text::literal(c.text), c.literal);
  }
}

TEST(JsonLiteral, ValidTextRoundTrips) {
  const std::vector<std::string> texts = {
      "",
      "/chat",
      "\"\\/\b\f\n\r\t",
      std::string("\0\x01\x02\x1e\x1f", 5),
      "\xe2\x80\xa8\xe2\x80\xa9",
      "\")); alert(1); ((\"",
      "</script><script>alert(1)</script>",
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto literal = json_text::literal(text);
    // Parsing throws on a malformed literal, so this checks the syntax as well as the value.
    EXPECT_EQ(nlohmann::json::parse(literal), nlohmann::json(text));
  }
}

TEST(JsonLiteral, InvalidUtf8BecomesReplacementCharactersWithoutThrowing) {
  const std::vector<std::string> texts = {
      "\xff",
      "\x80",
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // past U+10FFFF
      "\xf0\x9f\x98",
      "ok\xe2\x28\xa1ok",
      "\xe2\x80\"); alert(1); (\"",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    std::string literal;
    ASSERT_NO_THROW(literal = json_text::literal(text));
    EXPECT_TRUE(utf8::is_valid(literal));
    EXPECT_NE(literal.find(kReplacement), std::string::npos);
    // Still exactly one string literal: nothing of the text escaped from it.
    const auto parsed = nlohmann::json::parse(literal, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is not a string. Text
    // left over after the closing quotation mark also makes the parse fail.
    ASSERT_TRUE(parsed.is_string());
    EXPECT_TRUE(utf8::is_valid(parsed.get<std::string>()));
  }
}

TEST(JsonLiteralOrNull, NullOnlyForNothing) {
  // The absent value gives the bare word null, while the text "null" keeps its quotation marks, so
  // a script can tell the two apart.
  EXPECT_EQ(json_text::literal_or_null(std::nullopt), "null");
  EXPECT_EQ(json_text::literal_or_null(std::string()), R"("")");
  EXPECT_EQ(json_text::literal_or_null(std::string("null")), R"("null")");
  EXPECT_EQ(json_text::literal_or_null(std::string("a\"b")), R"("a\"b")");
  EXPECT_EQ(json_text::literal_or_null(std::string("\xff")), "\"" + kReplacement + "\"");
}

}  // namespace
}  // namespace tessary
