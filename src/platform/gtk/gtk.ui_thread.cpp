#include "platform/gtk/gtk.ui_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace tessary::gtk {
namespace {

std::atomic<std::thread::id>& ui_thread() {
  static std::atomic<std::thread::id> id{};
  return id;
}

using Task = std::function<void()>;

}  // namespace

void claim_ui_thread() { ui_thread() = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_thread().load() == std::this_thread::get_id(); }

void post_to_ui(Task task) {
  // The idle source owns the task until it has run.
  auto boxed = std::make_unique<Task>(std::move(task));
  // Always queued, never run inline: tasks posted from one thread run in the order posted.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { std::unique_ptr<Task>(static_cast<Task*>(data)); });
}

}  // namespace tessary::gtk
