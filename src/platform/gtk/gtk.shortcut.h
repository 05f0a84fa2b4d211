#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"

namespace tessary::gtk {

// Global shortcuts through an X11 key grab on the root window (keybinder). A grab reports
// presses only. Wayland offers no such grab; there registration fails as Unavailable, with a text
// that says so.
class KeybinderShortcuts final : public platform::GlobalShortcuts {
 public:
  using Callback = std::function<void(const std::string& accelerator, platform::ShortcutState)>;
  explicit KeybinderShortcuts(Callback on_shortcut);
  ~KeybinderShortcuts() override;

  platform::Result<> register_shortcut(const std::string& accelerator) override;

 private:
  struct Binding {
    KeybinderShortcuts* owner;
    std::string accelerator;  // as registered ("Alt+Space")
    std::string keystring;    // as grabbed ("<Alt>space")
  };
  static void on_key(const char* keystring, void* binding);

  Callback on_shortcut_;
  bool initialised_ = false;
  std::vector<std::unique_ptr<Binding>> bindings_;  // UI thread
};

}  // namespace tessary::gtk
