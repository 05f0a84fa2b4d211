/*
 * Turns key combinations into key grabs on the X11 root window and runs one callback when one of
 * them is pressed. register_shortcut hops to the UI thread, converts the accelerator's text and
 * keeps the resulting grab in grabs_. A press then goes from the grab to on_press, which runs the
 * callback and looks for a window it brought up; if there is one, capture_ takes the keyboard for
 * it.
 */
#include "platform/gtk/gtk.shortcut.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/gtk/gtk.accelerator.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

bool x11_display() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

// Why a display other than X11's has no key grab, for the log.
std::string no_grab_reason() {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()))
    return "Wayland lets no application grab keys for the whole desktop; that takes the desktop's "
           "global shortcuts portal";
#endif
  return "system-wide shortcuts need an X11 display, and this session has none";
}

// The application's windows on screen now.
std::vector<GtkWindow*> shown_windows() {
  // The caller owns the list but not the windows in it, so only the list is freed and the pointers
  // returned hold no reference.
  std::vector<GtkWindow*> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) shown.push_back(GTK_WINDOW(item->data));
  g_list_free(toplevels);
  return shown;
}

}  // namespace

X11Shortcuts::X11Shortcuts(Callback on_shortcut) : on_shortcut_(std::move(on_shortcut)) {}

void X11Shortcuts::unregister_all() { grabs_.clear(); }

// A window counts as brought up by the press if it is visible after the callback and was not
// before, so the callback has to show it before it returns. The first such window that capture_
// accepts ends the search.
bool X11Shortcuts::on_press(const std::string& accelerator, guint32 time) {
  // A press while keys are held for a window shown a moment ago: that window takes them first.
  capture_.end();
  const auto shown_before = shown_windows();
  if (on_shortcut_) on_shortcut_(accelerator, platform::ShortcutState::Pressed);
  for (GtkWindow* window : shown_windows())
    if (std::find(shown_before.begin(), shown_before.end(), window) == shown_before.end() &&
        capture_.begin(window, time))
      return true;
  return false;
}

platform::Result<> X11Shortcuts::register_shortcut(const std::string& accelerator) {
  return run_on_ui([this, &accelerator]() -> platform::Result<> {
    if (!x11_display()) return platform::fail(platform::ErrorKind::Unavailable, no_grab_reason());
    const auto keystring = gtk_accelerator(accelerator);
    if (!keystring)
      return platform::fail("\"" + accelerator + "\" is not a key combination this desktop knows: " +
                            keystring.error().message);
    // The handler keeps its own copy of the accelerator because it runs at later presses, long
    // after this call has returned.
    auto grab = RootKeyGrab::grab(*keystring, [this, accelerator](guint32 time) { return on_press(accelerator, time); });
    if (!grab && grab.error().kind == platform::ErrorKind::Refused)
      return platform::fail(platform::ErrorKind::Refused, "the X server refused the key grab; another program holds " + accelerator);
    if (!grab) return platform::fail(grab.error().kind, "\"" + accelerator + "\": " + grab.error().message);
    grabs_.push_back(std::move(*grab));
    return {};
  });
}

}  // namespace tessary::gtk
