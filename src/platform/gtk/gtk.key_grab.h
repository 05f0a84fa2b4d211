#pragma once
// One key combination grabbed for the whole X display, on the root window.
//
// The grab freezes the keyboard at the press (synchronous keyboard mode): the X server holds
// every key typed after it until the shell has taken the press and said where the keys go. A
// fast typist's first letters then wait for the window the press shows instead of reaching the
// window that had the focus. The press handler says whether it took the keyboard (an active grab
// of its own, which lets the held keys flow to it); if not, the grab lets them go where the focus
// is. Either way the keyboard is frozen only for the one turn of the main loop that handles the
// press, and the X server drops the grab with the shell's connection.
#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/result.h"

namespace tessary::gtk {

class RootKeyGrab final {
 public:
  // Called on the UI thread with the press's X time; returns true when it took the keyboard.
  using OnPress = std::function<bool(guint32 time)>;

  // `accelerator` in GTK's notation ("<Control><Alt>space"). Refused when another client holds
  // the combination; Unavailable without an X11 display.
  static platform::Result<std::unique_ptr<RootKeyGrab>> grab(const std::string& accelerator, OnPress on_press);

  struct Made;  // only grab() makes one
  RootKeyGrab(Made, GdkWindow* root, unsigned keycode, unsigned modifiers, unsigned ignorable, OnPress on_press);
  RootKeyGrab(const RootKeyGrab&) = delete;
  RootKeyGrab& operator=(const RootKeyGrab&) = delete;
  ~RootKeyGrab();

 private:
  // Grabs (or ungrabs) the combination with every mix of the lock modifiers, which the user
  // should not have to care about.
  bool apply(bool grab) const;
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);

  GdkWindow* root_;
  unsigned keycode_;
  unsigned modifiers_;
  unsigned ignorable_;  // Caps Lock, Num Lock, Scroll Lock
  OnPress on_press_;
};

}  // namespace tessary::gtk
