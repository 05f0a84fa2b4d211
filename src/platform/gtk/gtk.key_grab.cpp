/*
 * Turns an accelerator string into a keycode and modifier bits, grabs that key on the root window
 * and passes its presses to a callback. grab() parses and builds the object, apply() sends the X
 * requests both for taking and for releasing the key, and on_event() picks the matching presses
 * out of the root window's events. The event filter holds a raw pointer to the object, so it is
 * added once the grab has succeeded and removed before the key is released.
 */
#include "platform/gtk/gtk.key_grab.h"

#include <vector>

#ifdef GDK_WINDOWING_X11
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

namespace tessary::gtk {

struct RootKeyGrab::Made {};

namespace {

#ifdef GDK_WINDOWING_X11
// Every subset of the bits in `mask`, the empty one included.
std::vector<unsigned> subsets(unsigned mask) {
  std::vector<unsigned> all;
  // Subtracting one and masking walks the subsets downwards: a mask of 18 gives 18, 16, 2, 0. Zero
  // is tested after the push, so the empty subset is kept and the walk ends before it would start
  // again at the full mask.
  for (unsigned subset = mask;; subset = (subset - 1) & mask) {
    all.push_back(subset);
    if (subset == 0) break;
  }
  return all;
}
#endif

}  // namespace

platform::Result<std::unique_ptr<RootKeyGrab>> RootKeyGrab::grab(const std::string& accelerator, OnPress on_press) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display))
    return platform::fail(platform::ErrorKind::Unavailable, "key grabs need an X11 display");
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
  if (keyval == 0) return platform::fail(platform::ErrorKind::Invalid, "not a key combination: " + accelerator);
  // Super, Hyper and Meta are virtual in GTK; the X server knows them as Mod1..Mod5.
  gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(display), &modifiers);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const unsigned keycode = XKeysymToKeycode(xdisplay, keyval);
  if (keycode == 0) return platform::fail(platform::ErrorKind::Unavailable, "this keyboard has no such key");
  const unsigned ignorable = (LockMask | XkbKeysymToModifiers(xdisplay, XK_Num_Lock) |
                              XkbKeysymToModifiers(xdisplay, XK_Scroll_Lock)) & 0xFFu;
  const unsigned wanted = static_cast<unsigned>(modifiers) & 0xFFu;
  // A lock the combination itself asks for is not ignorable: on_event() would mask it out of the
  // state and the comparison with `wanted` could never hold.
  auto grab = std::make_unique<RootKeyGrab>(Made{}, gdk_get_default_root_window(), keycode, wanted,
                                            ignorable & ~wanted, std::move(on_press));
  if (!grab->apply(true)) {
    // Some of the lock mixes may have been granted before one was refused; this gives those back.
    grab->apply(false);
    grab->keycode_ = 0;  // nothing for the destructor to let go
    return platform::fail(platform::ErrorKind::Refused, "another program holds the key");
  }
  gdk_window_add_filter(grab->root_, on_event, grab.get());
  return grab;
#else
  (void)accelerator;
  (void)on_press;
  return platform::fail(platform::ErrorKind::Unavailable, "key grabs need an X11 display");
#endif
}

RootKeyGrab::RootKeyGrab(Made, GdkWindow* root, unsigned keycode, unsigned modifiers, unsigned ignorable, OnPress on_press)
    : root_(root), keycode_(keycode), modifiers_(modifiers), ignorable_(ignorable), on_press_(std::move(on_press)) {}

RootKeyGrab::~RootKeyGrab() {
  if (keycode_ == 0) return;
  gdk_window_remove_filter(root_, on_event, this);
  apply(false);
}

bool RootKeyGrab::apply(bool grab) const {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_window_get_display(root_);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(root_);
  gdk_x11_display_error_trap_push(display);
  // X matches modifiers exactly, so each lock mix needs a request of its own: with two ignorable
  // lock bits, four requests.
  for (const unsigned locks : subsets(ignorable_)) {
    if (grab)
      XGrabKey(xdisplay, static_cast<int>(keycode_), modifiers_ | locks, root, False, GrabModeAsync, GrabModeSync);
    else
      XUngrabKey(xdisplay, static_cast<int>(keycode_), modifiers_ | locks, root);
  }
  // Waits for the server's answer: BadAccess when another client has grabbed the key first.
  return gdk_x11_display_error_trap_pop(display) == 0;
#else
  (void)grab;
  return false;
#endif
}

GdkFilterReturn RootKeyGrab::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
#ifdef GDK_WINDOWING_X11
  auto* self = static_cast<RootKeyGrab*>(data);
  auto* event = static_cast<XEvent*>(xevent);
  // The mask drops mouse buttons and keyboard group, then the locks. For Control+Alt (4 + 8 = 12)
  // with Num Lock on as 16, the state 28 becomes 12 and matches.
  if (event->type != KeyPress || event->xkey.keycode != self->keycode_ ||
      (event->xkey.state & 0xFFu & ~self->ignorable_) != self->modifiers_)
    return GDK_FILTER_CONTINUE;
  const auto time = static_cast<guint32>(event->xkey.time);
  // An empty callback counts as not taken, so the keyboard is still thawed below.
  const bool taken = self->on_press_ && self->on_press_(time);
  if (!taken) {
    // Thaws the keyboard and ends the grab: what was typed meanwhile goes where the focus is.
    Display* xdisplay = event->xkey.display;
    XAllowEvents(xdisplay, AsyncKeyboard, time);
    XUngrabKeyboard(xdisplay, time);
    XFlush(xdisplay);
  }
  return GDK_FILTER_REMOVE;
#else
  (void)xevent;
  (void)data;
  return GDK_FILTER_CONTINUE;
#endif
}

}  // namespace tessary::gtk
