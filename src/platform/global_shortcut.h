#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the shell whichever
// application has the focus. Two ways to one: the desktop's shortcut portal, which binds it with
// the user's consent and may let the user pick another key, and a key grab of the shell's own.
// Either way a press calls the application's shortcut callback.
#include <functional>
#include <string>

#include "platform/result.h"

namespace tessary::platform {

enum class ShortcutState { Pressed, Released };

// A shortcut offered to the desktop's portal.
struct PortalShortcut {
  std::string id;                 // what the shortcut callback then receives as the accelerator
  std::string description;        // what the desktop shows the user beside it
  std::string preferred_trigger;  // "CTRL+ALT+space", the freedesktop shortcuts syntax
  // Runs on the UI thread each time the desktop binds the shortcut anew after the bind (the
  // user changed the key in the desktop's settings), with the desktop's description of the key
  // ("" when it gives none).
  std::function<void(const std::string& trigger)> changed;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Grabs the key. `accelerator` is modifiers and one key joined by "+", as "Alt+Space" or
  // "Ctrl+Shift+K". Fails with a text a user can act on when the combination cannot be had
  // (another client holds it, or the desktop offers no global grab). UI thread or any thread.
  virtual Result<> register_shortcut(const std::string& accelerator) = 0;
  // Lets go of every key `register_shortcut` grabbed. UI thread.
  virtual void unregister_shortcuts() = 0;

  // Asks the desktop's GlobalShortcuts portal to bind `shortcut`. `done` runs once, later, on the
  // UI thread: with the desktop's own description of the key it bound ("" when it gave none), or
  // an error of kind Unavailable (the desktop offers no such portal), Refused (the user, or the
  // desktop, bound no key for it) or Failed. UI thread.
  virtual void bind_with_portal(PortalShortcut shortcut, std::function<void(Result<std::string>)> done) = 0;
};

}  // namespace tessary::platform
