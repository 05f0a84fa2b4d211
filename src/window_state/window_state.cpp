/*
 * Turns window observations into the state saved for the next launch, and saved state back into
 * what a window is given. A change merges into the earlier record, a restart or re-show reads that
 * record, and fitting trims its place to the current work area. Everything here is a pure
 * function, handed over together as a table.
 */
#include "window_state/window_state.h"

#include <algorithm>

#include "page/zoom.h"

namespace tessary::window_state {

platform::RestoredWindowState restored(const platform::SavedWindowState& saved) {
  return {.geometry = platform::KeptGeometry{saved.x, saved.y, saved.width, saved.height},
          .maximized = saved.maximized,
          .fullscreen = saved.fullscreen,
          // The same limits as every zoom step: a level saved by another build, or edited by
          // hand, comes back inside them.
          .zoom = page::usable_zoom(saved.zoom)};
}

platform::SavedWindowState recorded(const std::optional<platform::SavedWindowState>& before,
                                    const platform::ObservedWindowState& now) {
  platform::SavedWindowState kept = before.value_or(platform::SavedWindowState{});
  // Visibility is taken before the off-screen return, so a hide is recorded while the rest stays.
  kept.visible = now.visible;
  if (!now.on_screen) return kept;
  kept.maximized = now.maximized;
  kept.fullscreen = now.fullscreen;
  if (!now.maximized && !now.fullscreen) {
    kept.x = now.x;
    kept.y = now.y;
    kept.width = now.width;
    kept.height = now.height;
  }
  return kept;
}

platform::RestoredWindowState shown_again(const platform::SavedWindowState& kept) {
  platform::RestoredWindowState back{.maximized = kept.maximized, .fullscreen = kept.fullscreen};
  // A record that was never measured has no size, so geometry stays unset.
  if (kept.width > 0 && kept.height > 0) back.geometry = platform::KeptGeometry{kept.x, kept.y, kept.width, kept.height};
  return back;
}

platform::KeptGeometry fitted(const platform::KeptGeometry& kept, const platform::KeptGeometry& work_area) {
  if (work_area.width <= 0 || work_area.height <= 0 || kept.width <= 0 || kept.height <= 0) return kept;
  platform::KeptGeometry fit = kept;
  fit.width = std::min(kept.width, work_area.width);
  fit.height = std::min(kept.height, work_area.height);
  // Sizes are cut first, which keeps the upper bound at or above the lower, as clamp requires. On
  // a 1920 wide area at 0, x 1800 with width 800 becomes 1120.
  fit.x = std::clamp(kept.x, work_area.x, work_area.x + work_area.width - fit.width);
  fit.y = std::clamp(kept.y, work_area.y, work_area.y + work_area.height - fit.height);
  return fit;
}

platform::WindowStateRules rules() {
  return {.restore = restored, .record = recorded, .show_again = shown_again, .fit = fitted};
}

}  // namespace tessary::window_state
