#pragma once
// The dialog service on GTK: message dialogs, modal to the window they are about while it is on
// screen and on their own otherwise. Answers reach the caller on the service's own worker thread,
// never the UI thread.
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "platform/dialogs.h"
#include "platform/thread_pool.h"

namespace tessary::gtk {

// UI thread: the toplevel of the window with this label, or null.
using WindowByLabel = std::function<GtkWindow*(const std::string& label)>;

class GtkDialogs final : public platform::Dialogs {
 public:
  void show(platform::MessageDialog dialog, std::function<void(bool)> completion) override;

  // How a dialog's parent_label finds its window; set once the windows exist, before any dialog.
  void find_windows_with(WindowByLabel lookup) { window_by_label_ = std::move(lookup); }

 private:
  platform::ThreadPool completions_{1};
  WindowByLabel window_by_label_;
};

}  // namespace tessary::gtk
