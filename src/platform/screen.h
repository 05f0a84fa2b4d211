#pragma once
// The screen as the desktop lays it out: the monitors and the mouse pointer. Every value is in
// physical pixels of the desktop's global coordinate space, the unit window positions use, so a
// monitor right of a 1920-pixel one starts at x = 1920 whatever its scale factor.
#include <optional>

#include "platform/result.h"
#include "platform/window.h"

namespace tessary::platform {

struct Monitor {
  Position position;  // top-left corner of the full frame (not the work area)
  Size size;          // the full frame
  int scale_factor = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // Any thread; each waits for the UI thread's answer.
  // Unavailable where the desktop does not tell applications where the pointer is (Wayland).
  virtual Result<Position> pointer_position() = 0;
  // The monitor whose full frame contains the point; nothing when none does.
  virtual Result<std::optional<Monitor>> monitor_from_point(Position point) = 0;
  // Nothing when the desktop names no primary monitor.
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
};

}  // namespace tessary::platform
