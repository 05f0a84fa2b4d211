// The find bar's state: which match is current after a step, and what the bar says.
#include <gtest/gtest.h>

#include "platform/find_state.h"

namespace tessary {
namespace {

TEST(FindState, StepsWrapAroundAndANewSearchStartsAtTheFirstMatch) {
  struct Case {
    unsigned current;
    unsigned total;
    int step;
    unsigned after;
  };
  const Case cases[] = {
      {0, 5, 0, 1}, {3, 5, 0, 1},          // a new search
      {1, 5, +1, 2}, {5, 5, +1, 1},        // next, wrapping past the last
      {2, 5, -1, 1}, {1, 5, -1, 5},        // previous, wrapping before the first
      {0, 5, +1, 1}, {0, 5, -1, 1},        // a step with none current lands on the first
      {7, 5, +1, 1},                       // fewer matches than before (the page changed)
      {0, 0, 0, 0}, {2, 0, +1, 0}, {1, 0, -1, 0},  // nothing found
      {1, 1, +1, 1}, {1, 1, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " of " << c.total << " step " << c.step);
    EXPECT_EQ(platform::find_step(c.current, c.total, c.step), c.after);
  }
}

TEST(FindState, SaysWhereTheSearchStands) {
  EXPECT_EQ(platform::find_state_text(2, 5), "2 of 5");
  EXPECT_EQ(platform::find_state_text(1, 1), "1 of 1");
  EXPECT_EQ(platform::find_state_text(0, 0), "No matches");
}

}  // namespace
}  // namespace tessary
