#include "platform/gtk/gtk.ui_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace tessary::gtk {
namespace {

// The process has one UI thread and one queue to it, whichever object asks.
struct UiQueue {
  std::atomic<std::thread::id> thread{};
  std::atomic<bool> closed{false};
};

UiQueue& ui_queue() {
  static UiQueue queue;
  return queue;
}

using Task = std::function<void()>;

}  // namespace

void claim_ui_thread() { ui_queue().thread = std::this_thread::get_id(); }

bool on_ui_thread() { return ui_queue().thread.load() == std::this_thread::get_id(); }

void close_ui_queue() { ui_queue().closed.store(true); }

bool ui_queue_closed() { return ui_queue().closed.load(); }

void post_to_ui(Task task) {
  if (ui_queue_closed()) return;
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
