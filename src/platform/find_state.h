#pragma once
// What the find bar says about its search, and where "next" and "previous" lead: plain rules the
// backend's find bar follows.
#include <string>

namespace tessary::platform {

// The match the find bar marks as current (1-based; 0 while none is) after a step of +1 (next),
// -1 (previous) or 0 (a new search, which lands on the first match) among `total`.
unsigned find_step(unsigned current, unsigned total, int step);

// "2 of 5", or "No matches" when the search found none.
std::string find_state_text(unsigned current, unsigned total);

}  // namespace tessary::platform
