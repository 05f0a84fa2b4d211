#pragma once
// The threading rule: every toolkit call happens on the UI thread (the one that runs the GTK main
// loop). `post_to_ui` always queues and never waits; `run_on_ui` runs inline on the UI thread and
// from another thread waits until the UI thread has run it (whether or not it answers a value).
// Once the shell is quitting (`close_ui_queue`) the UI thread takes no more work from other
// threads: posts are dropped and waits end at once with an error, so that the exit can join the
// threads that would otherwise wait for it.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "platform/result.h"

namespace tessary::gtk {

// Marks the calling thread as the UI thread; called once by the application before its loop.
void claim_ui_thread();
bool on_ui_thread();

// The shell is quitting: see above. Called on the UI thread.
void close_ui_queue();
bool ui_queue_closed();

// Runs `task` on the UI thread without waiting; dropped once the queue is closed.
void post_to_ui(std::function<void()> task);

// `query` answers a platform::Result; from another thread the wait ends with an error once the
// queue is closed.
template <class F>
auto run_on_ui(F&& query) -> std::invoke_result_t<F> {
  using T = std::invoke_result_t<F>;
  if (on_ui_thread()) return query();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  post_to_ui([promise, query = std::forward<F>(query)]() mutable { promise->set_value(query()); });
  // A task queued just before the queue closed may never run: the wait looks at the queue too.
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (ui_queue_closed()) return T(std::unexpect, platform::Error{platform::ErrorKind::Cancelled, "the shell is quitting"});
  return answer.get();
}

}  // namespace tessary::gtk
