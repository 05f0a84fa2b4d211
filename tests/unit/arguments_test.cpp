// Reading command arguments by name and type: what is accepted, and that every refusal names the
// argument.
#include "bridge/arguments.h"
#include "app/commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessary {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Every refusal must say which argument it is about, quoted, so the page can tell.
template <class T>
void expect_refused(const bridge::Argument<T>& read, const std::string& name) {
  // Stops before `error()` is read on a result that holds a value. The assertion returns from this
  // helper only, so a caller's loop still goes on to its next case.
  ASSERT_FALSE(read.has_value());
  // The quotes are part of the search: for a name like n, the bare letter would match almost any
  // message.
  EXPECT_THAT(read.error().message, HasSubstr("\"" + name + "\""));
  EXPECT_EQ(read.error().kind, platform::ErrorKind::Invalid);
}

TEST(ReadBool, AcceptsOnlyABoolean) {
  struct Case {
    const char* args;
    std::optional<bool> value;  // nothing: refused
  };
  // No value is coerced: 1, 0 and "true" are refused although they resemble booleans. Names match
  // by exact case, extra members are ignored, and arguments that are not an object are refused
  // like a missing name.
  const std::vector<Case> cases = {
      {R"({"overlay": true})", true},
      {R"({"overlay": false})", false},
      {R"({"overlay": false, "other": 1})", false},
      {R"({})", std::nullopt},
      {R"({"Overlay": true})", std::nullopt},
      {R"({"overlay": "true"})", std::nullopt},
      {R"({"overlay": 1})", std::nullopt},
      {R"({"overlay": 0})", std::nullopt},
      {R"({"overlay": null})", std::nullopt},
      {R"({"overlay": [true]})", std::nullopt},
      {R"({"overlay": {}})", std::nullopt},
      {R"([true])", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case fails at the same source lines, so the trace is what tells which input was at
    // fault.
    SCOPED_TRACE(c.args);
    const auto read = bridge::read_bool(json::parse(c.args), "overlay");
    if (c.value) {
      // Asserted before the dereference below. The streamed `error()` is evaluated only when the
      // assertion fails, so it is not read on a success.
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.value);
    } else {
      expect_refused(read, "overlay");
    }
  }
}

TEST(ReadU32, AcceptsTheWholeUnsignedRangeAndNothingElse) {
  struct Case {
    const char* args;
    std::optional<std::uint32_t> value;
  };
  // The edges catch narrowing before the range check: cut to 32 bits, 4294967296 would become 0,
  // -4294967295 would become 1 and 18446744073709551615 would become 4294967295. 2147483648 is one
  // past the signed 32-bit maximum and must still pass. -0 is an integer equal to zero, so it is
  // accepted, while 1e30 and 1.5 parse as floating point.
  const std::vector<Case> cases = {
      {R"({"unread": 0})", 0u},
      {R"({"unread": 1})", 1u},
      {R"({"unread": 4294967295})", 4294967295u},
      {R"({"unread": 2147483648})", 2147483648u},
      {R"({"unread": -0})", 0u},
      {R"({"unread": -1})", std::nullopt},
      {R"({"unread": -4294967295})", std::nullopt},
      {R"({"unread": 4294967296})", std::nullopt},
      {R"({"unread": 18446744073709551615})", std::nullopt},
      {R"({"unread": 1e30})", std::nullopt},
      {R"({"unread": 1.5})", std::nullopt},
      {R"({"unread": "3"})", std::nullopt},
      {R"({"unread": true})", std::nullopt},
      {R"({"unread": null})", std::nullopt},
      {R"({"unread": [3]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"count": 3})", std::nullopt},
      {R"([3])", std::nullopt},
      {R"(3)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto read = bridge::read_u32(json::parse(c.args), "unread");
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.value);
    } else {
      expect_refused(read, "unread");
    }
  }
}

// The JSON library stores signed and unsigned integers as different kinds, and parsing gives
// non-negative literals the unsigned one. Building values in code reaches the signed kind with
// positive numbers, which the parsed table above cannot do.
TEST(ReadU32, ValuesBuiltInProcessAreJudgedTheSame) {
  // The braces build the object {"n": 7}. Comparing the whole result with 7 also fails on a
  // refusal, so no separate check is needed.
  EXPECT_EQ(bridge::read_u32(json{{"n", std::int64_t{7}}}, "n"), 7u);
  EXPECT_EQ(bridge::read_u32(json{{"n", std::int64_t{4294967295}}}, "n"), 4294967295u);
  expect_refused(bridge::read_u32(json{{"n", std::int64_t{4294967296}}}, "n"), "n");
  expect_refused(bridge::read_u32(json{{"n", std::int64_t{-1}}}, "n"), "n");
  expect_refused(bridge::read_u32(json{{"n", std::uint64_t{4294967296}}}, "n"), "n");
  // A floating-point value is refused even when it is whole: the stored kind decides, not whether
  // the number would fit.
  expect_refused(bridge::read_u32(json{{"n", 2.0}}, "n"), "n");
}

TEST(ReadString, AcceptsOnlyAString) {
  struct Case {
    const char* args;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {R"({"text": "hello"})", "hello"},
      {R"({"text": ""})", ""},
      {R"({"text": "caf\u00e9 \u2028 \"q\""})", "caf\xc3\xa9 \xe2\x80\xa8 \"q\""},
      {R"({"text": "a", "extra": {}})", "a"},
      {R"({})", std::nullopt},
      {R"({"Text": "hello"})", std::nullopt},
      {R"({"text": 1})", std::nullopt},
      {R"({"text": null})", std::nullopt},
      {R"({"text": ["hello"]})", std::nullopt},
      {R"({"text": {"value": "hello"}})", std::nullopt},
      {R"({"text": false})", std::nullopt},
      {R"("text")", std::nullopt},
      {R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto read = bridge::read_string(json::parse(c.args), "text");
    if (c.value) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.value);
    } else {
      expect_refused(read, "text");
    }
  }
}

TEST(ReadInboxItems, AcceptsArraysOfWellFormedItems) {
  struct Case {
    const char* args;
    std::vector<inbox::InboxItem> items;
  };
  // Members are found by name, not position: the item written body, title, id still reads as {"2",
  // "t2", "b2"}. Unknown members are dropped, empty titles and bodies are kept, and an empty array
  // succeeds with no items.
  const std::vector<Case> cases = {
      {R"({"fresh": []})", {}},
      {R"({"fresh": [{"id": "1", "title": "T", "body": "B"}]})", {{"1", "T", "B"}}},
      {R"({"fresh": [{"id": "1", "title": "", "body": ""}, {"body": "b2", "title": "t2", "id": "2"}]})",
       {{"1", "", ""}, {"2", "t2", "b2"}}},
      {R"({"fresh": [{"id": "1", "title": "T", "body": "B", "url": "/x", "n": 3}], "unread": 1})",
       {{"1", "T", "B"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto read = app::read_inbox_items(json::parse(c.args), "fresh");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Compares whole vectors, so the order and number of items count as well as their fields.
    EXPECT_EQ(*read, c.items);
  }
}

TEST(ReadInboxItems, OneMalformedItemRefusesTheWhole) {
  // The inputs go from a wrong container to wrong items. A lone item object is not taken as a list
  // of one, and a good first item does not rescue a bad second one: no partial list is returned.
  const std::vector<const char*> cases = {
      R"({})",
      R"({"Fresh": []})",
      R"({"fresh": null})",
      R"({"fresh": {}})",
      R"({"fresh": "[]"})",
      R"({"fresh": {"id": "1", "title": "T", "body": "B"}})",
      R"({"fresh": [{"title": "T", "body": "B"}]})",
      R"({"fresh": [{"id": "1", "body": "B"}]})",
      R"({"fresh": [{"id": "1", "title": "T"}]})",
      R"({"fresh": [{"id": 1, "title": "T", "body": "B"}]})",
      R"({"fresh": [{"id": "1", "title": null, "body": "B"}]})",
      R"({"fresh": [{"id": "1", "title": "T", "body": ["B"]}]})",
      R"({"fresh": [{"id": "1", "title": "T", "body": "B"}, {"id": "2", "title": "T"}]})",
      R"({"fresh": [{"id": "1", "title": "T", "body": "B"}, "item"]})",
      R"({"fresh": [null]})",
      R"({"fresh": [[]]})",
      R"([])",
      R"("fresh")",
  };
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    // The error must name the outer argument, fresh, even when the fault lies in an inner member
    // such as id.
    expect_refused(app::read_inbox_items(json::parse(args), "fresh"), "fresh");
  }
}

// The other tests here would pass if both refusals used one message, so this one requires the
// texts to differ while each still names the argument.
TEST(Arguments, MissingAndWrongTypeAreToldApart) {
  const auto missing = bridge::read_string(json::object(), "text");
  const auto wrong = bridge::read_string(json{{"text", 1}}, "text");
  ASSERT_FALSE(missing.has_value());
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(missing.error().message, wrong.error().message);
  EXPECT_THAT(missing.error().message, HasSubstr("\"text\""));
  EXPECT_THAT(wrong.error().message, HasSubstr("\"text\""));
}

}  // namespace
}  // namespace tessary
