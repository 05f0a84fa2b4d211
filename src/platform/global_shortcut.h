#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the shell whichever
// application has the focus. Registered shortcuts call the application's shortcut callback.
#include <string>

#include "platform/result.h"

namespace tessary::platform {

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // `accelerator` is modifiers and one key joined by "+", as "Alt+Space" or "Ctrl+Shift+K".
  // Fails with a text a user can act on when the combination cannot be had (another client holds
  // it, or the desktop offers no global grab). UI thread or any thread.
  virtual Result<> register_shortcut(const std::string& accelerator) = 0;
};

}  // namespace tessary::platform
