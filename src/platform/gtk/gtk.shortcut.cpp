#include "platform/gtk/gtk.shortcut.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <keybinder.h>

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

// The press activated the passive grab, which holds the keyboard until the key is released, and
// the X server reports that to the focused window as a focus loss. Released at once, so that
// what the shortcut shows gets the focus and keeps it.
void end_key_grab() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  XUngrabKeyboard(GDK_DISPLAY_XDISPLAY(display), keybinder_get_current_event_time());
  XFlush(GDK_DISPLAY_XDISPLAY(display));
#endif
}

// The application's windows on screen now.
std::vector<GtkWindow*> shown_windows() {
  std::vector<GtkWindow*> shown;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next)
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) shown.push_back(GTK_WINDOW(item->data));
  g_list_free(toplevels);
  return shown;
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts(Callback on_shortcut) : on_shortcut_(std::move(on_shortcut)) {}

KeybinderShortcuts::~KeybinderShortcuts() {
  // The grabs go with the X connection; the handlers must not outlive their bindings.
  unregister_all();
}

void KeybinderShortcuts::unregister_all() {
  if (!initialised_) return;
  for (const auto& binding : bindings_) keybinder_unbind(binding->keystring.c_str(), on_key);
  bindings_.clear();
}

void KeybinderShortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  KeybinderShortcuts& self = *binding->owner;
  // A press while keys are held for a window shown a moment ago: that window takes them first.
  self.capture_.end();
  const auto shown_before = shown_windows();
  if (self.on_shortcut_) self.on_shortcut_(binding->accelerator, platform::ShortcutState::Pressed);
  for (GtkWindow* window : shown_windows())
    if (std::find(shown_before.begin(), shown_before.end(), window) == shown_before.end() &&
        self.capture_.begin(window, keybinder_get_current_event_time()))
      return;
  end_key_grab();
}

platform::Result<> KeybinderShortcuts::register_shortcut(const std::string& accelerator) {
  return run_on_ui([this, &accelerator]() -> platform::Result<> {
    if (!x11_display()) return platform::fail(platform::ErrorKind::Unavailable, no_grab_reason());
    const auto keystring = gtk_accelerator(accelerator);
    if (!keystring)
      return platform::fail("\"" + accelerator + "\" is not a key combination this desktop knows: " +
                            keystring.error().message);
    if (!initialised_) {
      keybinder_init();
      initialised_ = true;
    }
    auto binding = std::make_unique<Binding>(Binding{this, accelerator, *keystring});
    if (!keybinder_bind(keystring->c_str(), on_key, binding.get()))
      return platform::fail(platform::ErrorKind::Refused, "the X server refused the key grab; another program holds " + accelerator);
    bindings_.push_back(std::move(binding));
    return {};
  });
}

}  // namespace tessary::gtk
