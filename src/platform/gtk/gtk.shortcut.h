#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/gtk/gtk.key_capture.h"
#include "platform/gtk/gtk.portal_shortcuts.h"

namespace tessary::gtk {

// Global shortcuts through an X11 key grab on the root window (keybinder). A grab reports
// presses only. Wayland offers no such grab; there registration fails as Unavailable, with a text
// that says so.
class KeybinderShortcuts final {
 public:
  using Callback = std::function<void(const std::string& accelerator, platform::ShortcutState)>;
  explicit KeybinderShortcuts(Callback on_shortcut);
  ~KeybinderShortcuts();

  platform::Result<> register_shortcut(const std::string& accelerator);
  void unregister_all();

 private:
  struct Binding {
    KeybinderShortcuts* owner;
    std::string accelerator;  // as registered ("Alt+Space")
    std::string keystring;    // as grabbed ("<Alt>space")
  };
  static void on_key(const char* keystring, void* binding);

  Callback on_shortcut_;
  KeyCapture capture_;  // the keys typed while what the press showed comes up
  bool initialised_ = false;
  std::vector<std::unique_ptr<Binding>> bindings_;  // UI thread
};

// The shell's global shortcuts on Linux: the desktop's portal where it offers one, the key grab
// otherwise (the core decides which, in that order).
class GtkShortcuts final : public platform::GlobalShortcuts {
 public:
  explicit GtkShortcuts(const KeybinderShortcuts::Callback& on_shortcut) : grabs_(on_shortcut), portal_(on_shortcut) {}

  platform::Result<> register_shortcut(const std::string& accelerator) override {
    return grabs_.register_shortcut(accelerator);
  }
  void unregister_shortcuts() override { grabs_.unregister_all(); }
  void bind_with_portal(platform::PortalShortcut shortcut, std::function<void(platform::Result<std::string>)> done) override {
    portal_.bind(std::move(shortcut), std::move(done));
  }

 private:
  KeybinderShortcuts grabs_;
  PortalShortcuts portal_;
};

}  // namespace tessary::gtk
