#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_shortcut.h"
#include "platform/gtk/gtk.key_capture.h"
#include "platform/gtk/gtk.key_grab.h"
#include "platform/gtk/gtk.portal_shortcuts.h"

namespace tessary::gtk {

// Global shortcuts through X11 key grabs on the root window. A grab reports presses only.
// Wayland offers no such grab; there registration fails as Unavailable, with a text that says so.
class X11Shortcuts final {
 public:
  using Callback = std::function<void(const std::string& accelerator, platform::ShortcutState)>;
  explicit X11Shortcuts(Callback on_shortcut);

  platform::Result<> register_shortcut(const std::string& accelerator);
  void unregister_all();

 private:
  // Runs the shortcut; true when a window it showed now holds the keyboard for the keys typed
  // after the press.
  bool on_press(const std::string& accelerator, guint32 time);

  Callback on_shortcut_;
  // Declared before the grabs: a grab may hand it a press until the grab goes.
  KeyCapture capture_;  // the keys typed while what the press showed comes up
  std::vector<std::unique_ptr<RootKeyGrab>> grabs_;  // UI thread
};

// The shell's global shortcuts on Linux: the desktop's portal where it offers one, the key grab
// otherwise (the core decides which, in that order).
class GtkShortcuts final : public platform::GlobalShortcuts {
 public:
  explicit GtkShortcuts(const X11Shortcuts::Callback& on_shortcut) : grabs_(on_shortcut), portal_(on_shortcut) {}

  platform::Result<> register_shortcut(const std::string& accelerator) override {
    return grabs_.register_shortcut(accelerator);
  }
  void unregister_shortcuts() override { grabs_.unregister_all(); }
  void bind_with_portal(platform::PortalShortcut shortcut, std::function<void(platform::Result<std::string>)> done) override {
    portal_.bind(std::move(shortcut), std::move(done));
  }

 private:
  X11Shortcuts grabs_;
  PortalShortcuts portal_;
};

}  // namespace tessary::gtk
