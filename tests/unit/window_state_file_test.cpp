// The window-state file's text on its own (the store around it, with its file checks, is proven
// end to end): which entries are taken back, and that what is written reads back the same.
#include "platform/window_state_file.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

using platform::parse_window_states;

constexpr const char* kFlags = R"("maximized":false,"fullscreen":false,"visible":true)";

std::string file_with(const std::string& fields) {
  return std::string(R"({"main":{)") + fields + "," + kFlags + "}}";
}

struct EntryCase {
  const char* fields;
  std::optional<int> x;  // nothing: the entry is left out
};

TEST(WindowStateFile, HostileEntriesAreLeftOut) {
  const std::vector<EntryCase> cases = {
      {R"("x":10,"y":20,"width":800,"height":600)", 10},
      {R"("x":-32768,"y":0,"width":1,"height":1)", -32768},
      {R"("x":"10","y":20,"width":800,"height":600)", std::nullopt},
      {R"("x":10.5,"y":20,"width":800,"height":600)", std::nullopt},
      {R"("x":10,"y":20,"width":0,"height":600)", std::nullopt},
      {R"("x":10,"y":20,"width":-800,"height":600)", std::nullopt},
      {R"("x":40000,"y":20,"width":800,"height":600)", std::nullopt},
      // An unsigned number past the signed range once read back as -1.
      {R"("x":18446744073709551615,"y":20,"width":800,"height":600)", std::nullopt},
      {R"("x":9223372036854775808,"y":20,"width":800,"height":600)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const auto states = parse_window_states(file_with(c.fields));
    ASSERT_TRUE(states.has_value());
    const auto found = states->find("main");
    ASSERT_EQ(found != states->end(), c.x.has_value());
    if (c.x) {
      EXPECT_EQ(found->second.x, *c.x);
    }
  }
}

TEST(WindowStateFile, UnreadableTextsAreNoFile) {
  // A number past what a double holds makes the whole text no JSON.
  for (const char* text : {"", "[]", "null", "{", "\"main\"", "{\"main\":}", "{\"main\":{\"x\":1e400}}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_window_states(text).has_value());
  }
}

// The file only reads the level; what a window gets back of it is the core's (window_state_test).
TEST(WindowStateFile, AZoomThatIsNoNumberIsOneAndAnyNumberIsKeptAsWritten) {
  struct Case {
    const char* zoom;
    double read;
  };
  const std::vector<Case> cases = {
      {"\"2\"", 1.0}, {"null", 1.0}, {"true", 1.0}, {"[1.5]", 1.0},
      {"0.05", 0.05}, {"11", 11.0}, {"-1", -1.0}, {"0", 0.0}, {"5", 5.0}, {"1.25", 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    const auto states = parse_window_states(file_with(std::string(R"("x":1,"y":2,"width":3,"height":4,"zoom":)") + c.zoom));
    ASSERT_TRUE(states && states->contains("main"));
    EXPECT_EQ(states->at("main").zoom, c.read);
  }
}

TEST(WindowStateFile, WhatIsWrittenReadsBackTheSame) {
  const platform::WindowStates states = {
      {"main", {.x = -20, .y = 30, .width = 1280, .height = 720, .maximized = true, .fullscreen = false,
                .visible = true, .zoom = 1.1}},
      {"quick", {.x = 0, .y = 0, .width = 1, .height = 32768, .maximized = false, .fullscreen = true,
                 .visible = false, .zoom = 0.3333333333333333}},
  };
  const auto again = parse_window_states(platform::serialise_window_states(states));
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->size(), states.size());
  for (const auto& [label, s] : states) {
    SCOPED_TRACE(label);
    const auto& r = again->at(label);
    EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height, r.maximized, r.fullscreen, r.visible, r.zoom),
              std::tie(s.x, s.y, s.width, s.height, s.maximized, s.fullscreen, s.visible, s.zoom));
  }
}

}  // namespace
}  // namespace tessary
