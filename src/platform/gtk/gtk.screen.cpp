/*
 * Answers where the pointer is and which monitor lies where, in physical pixels, from what GDK
 * reports in logical units. Each question runs on the UI thread through run_on_ui, and the monitor
 * questions convert GDK's figures with physical before comparing or returning them. A missing
 * display is an error there, while a point outside the monitors, or a desktop with no primary one,
 * gives an empty optional.
 */
#include "platform/gtk/gtk.screen.h"

#include <algorithm>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

using platform::Result;

// A monitor at logical (1920, 0), 1280 by 720 with scale 2, becomes (3840, 0), 2560 by 1440.
platform::Monitor physical(GdkMonitor* monitor) {
  GdkRectangle frame;
  gdk_monitor_get_geometry(monitor, &frame);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return {.position = {frame.x * scale, frame.y * scale},
          .size = {frame.width * scale, frame.height * scale},
          .scale_factor = scale};
}

// The right and bottom edges are outside: a monitor 1920 wide at x 0 holds 0 to 1919, and 1920
// falls to its neighbour.
bool contains(const platform::Monitor& m, platform::Position p) {
  return p.x >= m.position.x && p.y >= m.position.y && p.x < m.position.x + m.size.width &&
         p.y < m.position.y + m.size.height;
}

}  // namespace

Result<platform::Position> GtkScreen::pointer_position() {
  return run_on_ui([]() -> Result<platform::Position> {
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    // A build with X11 support may still run on Wayland, so the display itself is asked.
    const bool x11 = display && GDK_IS_X11_DISPLAY(display);
#else
    const bool x11 = false;
#endif
    // Elsewhere (Wayland) GDK knows the pointer only over the application's own windows, relative
    // to the one it is over: no place on the desktop.
    if (!x11)
      return platform::fail(platform::ErrorKind::Unavailable, "the desktop tells applications no pointer position");
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return platform::fail("no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK scales the whole X screen by one factor; the monitor under the pointer carries it.
    GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = under ? std::max(1, gdk_monitor_get_scale_factor(under)) : 1;
    return platform::Position{x * scale, y * scale};
  });
}

Result<std::optional<platform::Monitor>> GtkScreen::monitor_from_point(platform::Position point) {
  return run_on_ui([point]() -> Result<std::optional<platform::Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return platform::fail("no display");
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      const auto monitor = physical(gdk_display_get_monitor(display, i));
      // Where mirrored monitors overlap, the first in GDK's order wins.
      if (contains(monitor, point)) return monitor;
    }
    return std::nullopt;
  });
}

Result<std::optional<platform::Monitor>> GtkScreen::primary_monitor() {
  return run_on_ui([]() -> Result<std::optional<platform::Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return platform::fail("no display");
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary) return std::nullopt;
    return physical(primary);
  });
}

}  // namespace tessary::gtk
