#pragma once
// The dialog service on GTK: non-modal message dialogs without a parent window. Answers reach
// the caller on the service's own worker thread, never the UI thread.
#include "platform/dialogs.h"
#include "platform/thread_pool.h"

namespace tessary::gtk {

class GtkDialogs final : public platform::Dialogs {
 public:
  void show(platform::MessageDialog dialog, std::function<void(bool)> completion) override;

 private:
  platform::ThreadPool completions_{1};
};

}  // namespace tessary::gtk
