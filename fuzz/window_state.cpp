// The window-state file: any text the store might find at its path.
#include <cmath>

#include "check.h"
#include "platform/window_state_file.h"

namespace {

// Compares exactly, zoom included. A NaN would differ from itself, but the isfinite check has run
// before this is called.
bool same(const tessary::platform::SavedWindowState& a, const tessary::platform::SavedWindowState& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.maximized == b.maximized &&
         a.fullscreen == b.fullscreen && a.visible == b.visible && a.zoom == b.zoom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary::platform;
  const auto states = parse_window_states(tessary::fuzz::text(data, size));
  // Refusing the text is a valid outcome; only accepted states have rules to keep.
  if (!states) return 0;
  for (const auto& [label, state] : *states) {
    // 1 << 15 is 32768: a width of 32768 passes, 0 or 32769 fails.
    FUZZ_CHECK(state.width > 0 && state.height > 0 && state.width <= 1 << 15 && state.height <= 1 << 15);
    FUZZ_CHECK(state.x >= -(1 << 15) && state.x <= 1 << 15 && state.y >= -(1 << 15) && state.y <= 1 << 15);
    FUZZ_CHECK(std::isfinite(state.zoom));
  }
  // What the store writes, it reads back unchanged.
  const auto again = parse_window_states(serialise_window_states(*states));
  // With equal sizes, finding each label below also proves that the second map has no extra ones.
  FUZZ_CHECK(again && again->size() == states->size());
  for (const auto& [label, state] : *states) {
    const auto found = again->find(label);
    FUZZ_CHECK(found != again->end() && same(found->second, state));
  }
  return 0;
}
