#pragma once
// A window's kept state as the window-state store holds it.
//
// Geometry here is in the store's own unit (the toolkit's, as the backend measures it), unlike
// the physical pixels of platform/window.h.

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

}  // namespace tessary::platform
