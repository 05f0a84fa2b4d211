// What a window keeps across restarts and gets back: the rules the backend is handed, on their
// own (the store and the file around them are proven by window_state_file_test and end to end).
#include "window_state/window_state.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/zoom.h"
#include "platform/window_state_file.h"

namespace tessary {
namespace {

using platform::KeptGeometry;
using platform::ObservedWindowState;
using platform::RestoredWindowState;
using platform::SavedWindowState;

// Tests the window-state rules as plain functions on value structs, without a real window.
// recorded() merges an observation into the previous record, restored() and shown_again() turn a
// record into what a window gets back, and fitted() brings a geometry inside a work area. rules()
// hands out the same four as callables, which the last test compares with the functions. The
// tables name their rows, and the name is traced when a row fails. This constant is the ordinary
// record that tests copy or pass on.
constexpr SavedWindowState kSaved{.x = -20, .y = 30, .width = 1280, .height = 720, .maximized = false,
                                  .fullscreen = false, .visible = true, .zoom = 1.0};

// Only the zoom differs from kSaved, so a changed result can be put down to the zoom alone.
SavedWindowState with_zoom(double zoom) {
  SavedWindowState saved = kSaved;
  saved.zoom = zoom;
  return saved;
}

// A finite level above zero is clamped to the limits, so 5.0 gives kZoomMax and 0.05 gives
// kZoomMin. Zero, negative, NaN and infinite levels give no zoom at all rather than the nearest
// limit: 0.05 is raised, 0.0 is dropped.
TEST(WindowStateRestored, TheZoomComesBackInsideTheZoomLimits) {
  struct Case {
    const char* name;
    double saved;
    std::optional<double> restored;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"a step", 1.25, 1.25},
      {"the page's own size", 1.0, 1.0},
      {"not a step, inside", 1.3, 1.3},
      {"the largest", 3.0, 3.0},
      {"the smallest", 0.5, 0.5},
      {"above the largest", 5.0, page::kZoomMax},
      {"far above", 10.0, page::kZoomMax},
      {"below the smallest", 0.3, page::kZoomMin},
      {"far below", 0.05, page::kZoomMin},
      {"zero", 0.0, std::nullopt},
      {"negative", -1.0, std::nullopt},
      {"not a number", std::nan(""), std::nullopt},
      {"infinite", inf, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison of doubles works here because a level is either passed through unchanged or
    // replaced by the limit itself.
    EXPECT_EQ(window_state::restored(with_zoom(c.saved)).zoom, c.restored);
  }
}

// The geometry is returned beside the maximized and full-screen flags, not in place of them, so a
// maximized window also gets its normal place and size back.
TEST(WindowStateRestored, PlaceSizeMaximizedAndFullScreenComeBackVisibilityNever) {
  struct Case {
    const char* name;
    SavedWindowState saved;
    RestoredWindowState restored;
  };
  const std::vector<Case> cases = {
      {"normal",
       kSaved,
       {.geometry = KeptGeometry{-20, 30, 1280, 720}, .maximized = false, .fullscreen = false, .zoom = 1.0}},
      {"maximized over its normal geometry",
       {.x = 5, .y = 6, .width = 900, .height = 600, .maximized = true, .fullscreen = false, .visible = true, .zoom = 2.0},
       {.geometry = KeptGeometry{5, 6, 900, 600}, .maximized = true, .fullscreen = false, .zoom = 2.0}},
      {"full screen",
       {.x = 0, .y = 0, .width = 1, .height = 1, .maximized = false, .fullscreen = true, .visible = true, .zoom = 0.8},
       {.geometry = KeptGeometry{0, 0, 1, 1}, .maximized = false, .fullscreen = true, .zoom = 0.8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_state::restored(c.saved), c.restored);
    // Saved hidden or shown, the window comes back as it was built: the same answer.
    SavedWindowState hidden = c.saved;
    hidden.visible = false;
    EXPECT_EQ(window_state::restored(hidden), c.restored);
  }
}

// The fault this mends: a file holding a level above the limits gave it back unclamped.
TEST(WindowStateRestored, ALevelReadFromTheFileIsClampedOnTheWayBack) {
  // The parser keeps the 5 as it is written, so the clamping seen here is done by restored(). Code
  // that reads a zoom straight from parsed states gets the unclamped number.
  const auto states = platform::parse_window_states(
      R"({"main":{"x":1,"y":2,"width":800,"height":600,"maximized":false,"fullscreen":false,"visible":true,"zoom":5}})");
  // at() throws for a missing key, so the entry is checked first.
  ASSERT_TRUE(states && states->contains("main"));
  EXPECT_EQ(window_state::restored(states->at("main")).zoom, page::kZoomMax);
}

// A window on screen in its normal state gives its geometry and flags to the record. Maximized or
// full screen, it gives only the flags, and the earlier geometry stays. Off screen, only the
// visibility is taken. The zoom is not part of the observation: it is carried over from the
// earlier record, or is 1.0 without one.
TEST(WindowStateRecorded, KeepsTheNormalGeometryAndWhatAWindowOffScreenHadWhenShown) {
  // The numbers differ from those of the observation below, and the zoom differs from the 1.0 of a
  // first record, so each expected value shows which source it came from.
  constexpr SavedWindowState kBefore{.x = 10, .y = 20, .width = 800, .height = 600, .maximized = false,
                                     .fullscreen = false, .visible = true, .zoom = 1.5};
  // The geometry is fixed and only the flags vary. They are four bools in a row: visible, on
  // screen, maximized, full screen; swapping two still compiles.
  auto now = [](bool visible, bool on_screen, bool maximized, bool fullscreen) {
    return ObservedWindowState{.visible = visible, .on_screen = on_screen, .maximized = maximized,
                               .fullscreen = fullscreen, .x = 100, .y = 200, .width = 1000, .height = 700};
  };
  struct Case {
    const char* name;
    std::optional<SavedWindowState> before;
    ObservedWindowState now;
    SavedWindowState kept;
  };
  // In the maximized row the observation says 100,200 and 1000x700, yet 10,20 and 800x600 are
  // kept, with maximized now true. In the row not yet on screen, both observed flags are true but
  // the record keeps false. A first record taken off screen has zero width and height, the sizes
  // shown_again() treats as never measured.
  const std::vector<Case> cases = {
      {"first record, normal", std::nullopt, now(true, true, false, false),
       {.x = 100, .y = 200, .width = 1000, .height = 700, .maximized = false, .fullscreen = false, .visible = true, .zoom = 1.0}},
      {"moved and resized", kBefore, now(true, true, false, false),
       {.x = 100, .y = 200, .width = 1000, .height = 700, .maximized = false, .fullscreen = false, .visible = true, .zoom = 1.5}},
      {"maximized: the normal geometry stays", kBefore, now(true, true, true, false),
       {.x = 10, .y = 20, .width = 800, .height = 600, .maximized = true, .fullscreen = false, .visible = true, .zoom = 1.5}},
      {"full screen: the normal geometry stays", kBefore, now(true, true, false, true),
       {.x = 10, .y = 20, .width = 800, .height = 600, .maximized = false, .fullscreen = true, .visible = true, .zoom = 1.5}},
      {"hidden: only the visibility changes", {{.x = 10, .y = 20, .width = 800, .height = 600, .maximized = true,
                                                .fullscreen = false, .visible = true, .zoom = 1.5}},
       now(false, false, false, false),
       {.x = 10, .y = 20, .width = 800, .height = 600, .maximized = true, .fullscreen = false, .visible = false, .zoom = 1.5}},
      {"shown, not yet on screen", kBefore, now(true, false, true, true),
       {.x = 10, .y = 20, .width = 800, .height = 600, .maximized = false, .fullscreen = false, .visible = true, .zoom = 1.5}},
      {"first record, off screen", std::nullopt, now(false, false, false, false),
       {.x = 0, .y = 0, .width = 0, .height = 0, .maximized = false, .fullscreen = false, .visible = false, .zoom = 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_state::recorded(c.before, c.now), c.kept);
  }
}

// A geometry comes back only when it has a real size: a height of 0 gives an empty result even
// with a width of 800. A negative x or y is a valid place and is kept.
TEST(WindowStateShownAgain, APlaceAndSizeItHadComeBackWithMaximizedAndFullScreen) {
  struct Case {
    const char* name;
    SavedWindowState kept;
    RestoredWindowState back;
  };
  // The first row keeps a zoom of 1.5 but expects none back, unlike restored(), which returns the
  // level. Members left out of a row take their defaults, so the last two rows expect a default
  // result.
  const std::vector<Case> cases = {
      {"moved and hidden", {.x = 279, .y = 97, .width = 1000, .height = 700, .visible = false, .zoom = 1.5},
       {.geometry = KeptGeometry{279, 97, 1000, 700}}},
      {"left of and above the screen", {.x = -40, .y = -10, .width = 900, .height = 600, .visible = false},
       {.geometry = KeptGeometry{-40, -10, 900, 600}}},
      {"maximized over its normal geometry",
       {.x = 5, .y = 6, .width = 900, .height = 600, .maximized = true, .visible = false},
       {.geometry = KeptGeometry{5, 6, 900, 600}, .maximized = true}},
      {"full screen", {.x = 1, .y = 2, .width = 800, .height = 500, .fullscreen = true, .visible = false},
       {.geometry = KeptGeometry{1, 2, 800, 500}, .fullscreen = true}},
      // Hidden before it was ever measured (the login launch's window): no made-up place.
      {"never measured", {.visible = false}, {}},
      {"no height", {.x = 3, .y = 4, .width = 800, .height = 0, .visible = false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_state::shown_again(c.kept), c.back);
  }
}

// Each axis is handled by itself: the size is first cut to the work area, then the position is
// moved until the whole window lies inside. The order matters, since a position worked out from
// the uncut width of 4000 would be 1920 - 4000, left of the area.
TEST(WindowStateFit, AKeptPlaceAndSizeComeBackInsideTheWorkArea) {
  // A 1920x1080 monitor at the origin with a 30-pixel panel on top.
  const KeptGeometry area{0, 30, 1920, 1050};
  struct Case {
    const char* name;
    KeptGeometry kept;
    KeptGeometry work_area;
    KeptGeometry fitted;
  };
  // The right edge is at 0 + 1920 and the bottom at 30 + 1050 = 1080, so an 800x600 window can
  // start no further than 1120,480. On the second monitor the limit is 1920 + 1280 - 800 = 2400.
  // An area or a kept geometry without a size leaves the input as it was, even far off screen.
  const std::vector<Case> cases = {
      {"fits already: unchanged", {100, 80, 1280, 720}, area, {100, 80, 1280, 720}},
      {"fills it exactly: unchanged", {0, 30, 1920, 1050}, area, {0, 30, 1920, 1050}},
      {"too wide and too tall", {50, 60, 4000, 3000}, area, {0, 30, 1920, 1050}},
      {"too wide only: the height stays", {200, 100, 2500, 700}, area, {0, 100, 1920, 700}},
      {"too tall only: the width stays", {200, 100, 800, 1400}, area, {200, 30, 800, 1050}},
      {"off the right and bottom edges", {1500, 900, 800, 600}, area, {1120, 480, 800, 600}},
      {"off the left and under the panel", {-300, 0, 800, 600}, area, {0, 30, 800, 600}},
      {"on a monitor since unplugged", {3000, 2000, 800, 600}, area, {1120, 480, 800, 600}},
      {"a second monitor's work area", {3000, 100, 800, 600}, {1920, 0, 1280, 1024}, {2400, 100, 800, 600}},
      {"no work area measured: unchanged", {-5000, 9000, 4000, 3000}, {}, {-5000, 9000, 4000, 3000}},
      {"no size kept: unchanged", {-5000, 9000, 0, 0}, area, {-5000, 9000, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_state::fitted(c.kept, c.work_area), c.fitted);
  }
}

TEST(WindowStateRules, HandTheBackendAllFourRules) {
  const auto rules = window_state::rules();
  // All four must be set before the calls below use them.
  ASSERT_TRUE(rules.restore && rules.record && rules.show_again && rules.fit);
  // The parentheses around the expected value are needed: the preprocessor does not treat braces
  // as grouping and would split the macro's arguments at the commas.
  EXPECT_EQ(rules.fit({50, 60, 4000, 3000}, {0, 0, 1024, 768}), (KeptGeometry{0, 0, 1024, 768}));
  // 7.0 lies above the zoom limit, so both sides have to clamp to agree.
  EXPECT_EQ(rules.restore(with_zoom(7.0)), window_state::restored(with_zoom(7.0)));
  EXPECT_EQ(rules.show_again(kSaved), window_state::shown_again(kSaved));
  const ObservedWindowState shown{.visible = true, .on_screen = true, .x = 1, .y = 2, .width = 3, .height = 4};
  EXPECT_EQ(rules.record(kSaved, shown), window_state::recorded(kSaved, shown));
}

}  // namespace
}  // namespace tessary
