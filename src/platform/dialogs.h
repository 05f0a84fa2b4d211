#pragma once
// The dialog service: message dialogs that never block the caller.
#include <functional>
#include <optional>
#include <string>

namespace tessary::platform {

enum class DialogKind { Info, Warning, Error };

// Two buttons with labels of the caller's; without them the dialog has one OK button.
struct DialogButtons {
  std::string affirmative;
  std::string cancel;
  // The button Return presses. Cancel where the affirmative answer is kept or hard to undo (a
  // permission), so that a key pressed in passing gives nothing away.
  bool cancel_is_default = false;
};

struct MessageDialog {
  std::string title;
  std::string text;
  DialogKind kind = DialogKind::Info;
  std::optional<DialogButtons> buttons;
  // The label of the window the dialog is about: shown over it and modal to it while it is on
  // screen. Empty (or a window not shown): a dialog of its own.
  std::string parent_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog on the UI thread (over its parent window, if any) and returns at once. When it is
  // answered, `completion` runs on a thread of the service's own (never the UI thread) with true
  // for the affirmative (or OK) button and false for anything else, closing it included. A
  // dialog that cannot be shown is not reported. Any thread.
  virtual void show(MessageDialog dialog, std::function<void(bool)> completion) = 0;
};

}  // namespace tessary::platform
