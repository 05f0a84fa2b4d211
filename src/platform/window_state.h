#pragma once
// A window's kept state as the window-state store holds it, and the core's rules the backend
// follows with it: what a window gets back when it is built again, and what is recorded of it as
// it changes. The backend observes, applies and stores; the rules decide.
//
// Geometry here is in the store's own unit (the toolkit's, as the backend measures it), unlike
// the physical pixels of platform/window.h: the rules choose which parts are kept and come back,
// and never compute with them.
#include <functional>
#include <optional>

namespace tessary::platform {

// One window's entry in the store.
struct SavedWindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  double zoom = 1.0;  // the page's zoom level, as last set
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// What the backend sees of a window at one moment.
struct ObservedWindowState {
  bool visible = false;
  // On screen (mapped): only then does the window manager report maximized and full screen.
  bool on_screen = false;
  bool maximized = false;
  bool fullscreen = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A window's normal place and size (not maximized, not full screen).
struct KeptGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const KeptGeometry&, const KeptGeometry&) = default;
};

// What a window built again gets back of its saved state; a part left empty stays as built.
struct RestoredWindowState {
  std::optional<KeptGeometry> geometry;
  bool maximized = false;
  bool fullscreen = false;
  std::optional<double> zoom;
  friend bool operator==(const RestoredWindowState&, const RestoredWindowState&) = default;
};

struct WindowStateRules {
  // A window whose state was saved is built again: what it gets back.
  std::function<RestoredWindowState(const SavedWindowState& saved)> restore;
  // The window changed (moved, resized, shown, hidden, maximized...): what is kept of it now,
  // given what was kept before (nothing for a window not yet kept).
  std::function<SavedWindowState(const std::optional<SavedWindowState>& before, const ObservedWindowState& now)> record;
  // A window that was on screen and hid is shown again: what it gets back of what was kept when
  // it hid. Optional: without it the window manager places such a window as it likes.
  std::function<RestoredWindowState(const SavedWindowState& kept)> show_again;
  // The place and size a window built again gets, given the work area (the screen less its
  // panels) of the monitor that place is on or nearest to. Optional: without it the kept place
  // and size come back as they are.
  std::function<KeptGeometry(const KeptGeometry& kept, const KeptGeometry& work_area)> fit;
};

}  // namespace tessary::platform
