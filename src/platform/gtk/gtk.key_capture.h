#pragma once
// Keys typed right after a global shortcut belong to the window it shows. The window manager
// maps and focuses that window some tens of milliseconds after the press (more on a busy
// machine), and a fast typist is quicker: without the capture the first letters go to the window
// that had the focus before, and an Escape typed at once never reaches the panel.
//
// From the press on, the capture holds the keyboard (an X grab on the root window, which the
// press's own passive grab turns into), keeps every key event, and once the X focus is on the
// shown window lets the keyboard go and hands the kept events to it, in order, ahead of anything
// typed later. GTK reports no focus to a window while another grab holds the keyboard, so the
// capture asks the X server where the focus is whenever an event may mean it moved. A window
// that gets no focus within kFocusLimit (3 s) gets the keys all the same.
#include <chrono>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

class KeyCapture final {
 public:
  // Long enough for a busy machine's window manager; the keys wait, they are not lost.
  static constexpr std::chrono::milliseconds kFocusLimit{3000};

  KeyCapture() = default;
  KeyCapture(const KeyCapture&) = delete;
  KeyCapture& operator=(const KeyCapture&) = delete;
  ~KeyCapture();

  // Holds the keyboard for `target`, shown by the press at X time `time`. False when the
  // keyboard could not be had (the keys then go where the focus is, as without a capture).
  bool begin(GtkWindow* target, guint32 time);
  // Lets the keyboard go and hands what was kept to the target, if it is still shown.
  void end();

 private:
  struct KeptKey {
    bool press;
    guint32 time;
    unsigned state;
    unsigned keycode;
  };
  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean on_limit(gpointer self);
  bool target_has_x_focus() const;
  // Takes an XEvent that is a key press or release on the root window.
  void keep(const void* x_key_event);
  void hand_over(GtkWindow& target) const;

  GtkWindow* target_ = nullptr;  // weak: cleared if the window goes
  bool filtering_ = false;
  g_source limit_;  // ends the capture of a window that never gets the focus
  g_source end_;    // ends it from the loop once the focus is on the window
  std::vector<KeptKey> kept_;
};

}  // namespace tessary::gtk
