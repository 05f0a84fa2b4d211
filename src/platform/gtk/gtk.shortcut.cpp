#include "platform/gtk/gtk.shortcut.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include <gtk/gtk.h>
#include <keybinder.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool x11_display() {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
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

}  // namespace

std::optional<std::string> gtk_accelerator(const std::string& accelerator) {
  static const std::map<std::string, std::string, std::less<>> kModifiers = {
      {"alt", "<Alt>"},     {"option", "<Alt>"},  {"ctrl", "<Control>"}, {"control", "<Control>"},
      {"shift", "<Shift>"}, {"super", "<Super>"}, {"meta", "<Super>"},
  };
  std::string out;
  std::string_view rest = accelerator;
  for (auto plus = rest.find('+'); plus != std::string_view::npos && plus + 1 < rest.size();
       plus = rest.find('+')) {
    const auto found = kModifiers.find(lower(rest.substr(0, plus)));
    if (found == kModifiers.end()) return std::nullopt;
    out += found->second;
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return std::nullopt;
  // Key names are GDK's ("space", "F1", "a"); the accelerator may capitalise them.
  std::string key(rest);
  if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol) key = lower(key);
  if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol) return std::nullopt;
  out += key;
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(out.c_str(), &keyval, &modifiers);
  if (keyval == 0) return std::nullopt;
  return out;
}

KeybinderShortcuts::KeybinderShortcuts(Callback on_shortcut) : on_shortcut_(std::move(on_shortcut)) {}

KeybinderShortcuts::~KeybinderShortcuts() {
  // The grabs go with the X connection; the handlers must not outlive their bindings.
  if (!initialised_) return;
  for (const auto& binding : bindings_) keybinder_unbind(binding->keystring.c_str(), on_key);
}

void KeybinderShortcuts::on_key(const char*, void* data) {
  end_key_grab();
  auto* binding = static_cast<Binding*>(data);
  if (binding->owner->on_shortcut_) binding->owner->on_shortcut_(binding->accelerator, platform::ShortcutState::Pressed);
}

platform::Result<> KeybinderShortcuts::register_shortcut(const std::string& accelerator) {
  return run_on_ui([this, &accelerator]() -> platform::Result<> {
    if (!x11_display())
      return platform::fail(
          "system-wide shortcuts need an X11 display, and this session has none (Wayland without "
          "X11)");
    const auto keystring = gtk_accelerator(accelerator);
    if (!keystring) return platform::fail("\"" + accelerator + "\" is not a key combination this desktop knows");
    if (!initialised_) {
      keybinder_init();
      initialised_ = true;
    }
    auto binding = std::make_unique<Binding>(Binding{this, accelerator, *keystring});
    if (!keybinder_bind(keystring->c_str(), on_key, binding.get()))
      return platform::fail("the X server refused the key grab; another program holds " + accelerator);
    bindings_.push_back(std::move(binding));
    return {};
  });
}

}  // namespace tessary::gtk
