#pragma once
// Where a window's own history leads from the page it shows: the addresses one step back and one
// step forward, as the backend's history list holds them.
#include <string>

namespace tessary::platform {

struct History {
  std::string back_url;     // empty: nothing to go back to
  std::string forward_url;  // empty: nothing to go forward to
  friend bool operator==(const History&, const History&) = default;
};

}  // namespace tessary::platform
