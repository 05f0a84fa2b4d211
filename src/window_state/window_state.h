#pragma once
// What a window keeps across restarts, and what it gets back: its normal place and size,
// maximized and full screen, and its page's zoom level inside the zoom limits. Never its
// visibility: a window built hidden (the login launch) stays hidden, and one built shown shows
// even when it was saved hidden, since a launch that shows nothing looks like a crash.
#include <optional>

#include "platform/window_state.h"

namespace tessary::window_state {

// What a window built again gets back of `saved`.
platform::RestoredWindowState restored(const platform::SavedWindowState& saved);

// What is kept of a window that changed, given what was kept before. A window off screen keeps
// what it had when last shown: once unmapped, the window manager drops its maximized and full
// screen states, which would otherwise come back unmaximized. The normal place and size are kept
// while maximized or full screen, so un-maximizing after a restart returns to them.
platform::SavedWindowState recorded(const std::optional<platform::SavedWindowState>& before,
                                    const platform::ObservedWindowState& now);

// What a window that was on screen and hid gets back when it shows again: the place and size it
// had (a window manager places a window mapped again anew, as if it were new), maximized and full
// screen. Never a place or size it never had: a window that hid before it was ever measured gets
// nothing. Its zoom did not change while it was hidden.
platform::RestoredWindowState shown_again(const platform::SavedWindowState& kept);

// A kept place and size on today's screen: no larger than the monitor's work area in either
// direction, moved inside it where it would stick out (a monitor since unplugged, a smaller one).
// One that fits is left as it is; an empty work area (not measured) changes nothing.
platform::KeptGeometry fitted(const platform::KeptGeometry& kept, const platform::KeptGeometry& work_area);

// All four, as the backend is handed them.
platform::WindowStateRules rules();

}  // namespace tessary::window_state
