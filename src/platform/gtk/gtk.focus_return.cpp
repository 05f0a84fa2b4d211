// Handing the focus back to the application that had it before a panel of ours showed.
#include <utility>

#include "platform/gtk/gtk.focus.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {

platform::Result<> GtkShell::remember_active_window() {
  return run_on_ui([this]() -> platform::Result<> {
    remembered_active_ = active_x11_window();
    return {};
  });
}

platform::Result<> GtkShell::return_focus() {
  return run_on_ui([this]() -> platform::Result<> {
    const auto window = std::exchange(remembered_active_, 0);
    if (!window) return {};
    for (GList* item = gtk_application_get_windows(application_); item; item = item->next)
      if (x11_id(GTK_WINDOW(item->data)) == window) return {};  // one of ours: nothing to give back
    return activate_x11_window(window);
  });
}

}  // namespace tessary::gtk
