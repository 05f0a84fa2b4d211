#pragma once
// The threading rule: every toolkit call happens on the UI thread (the one that runs the GTK main
// loop). `post_to_ui` always queues and never waits; `run_on_ui` runs inline on the UI thread and
// from another thread waits until the UI thread has run it (whether or not it answers a value).
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tessary::gtk {

// Marks the calling thread as the UI thread; called once by the application before its loop.
void claim_ui_thread();
bool on_ui_thread();

// Runs `task` on the UI thread without waiting.
void post_to_ui(std::function<void()> task);

template <class F>
auto run_on_ui(F&& query) -> std::invoke_result_t<F> {
  using T = std::invoke_result_t<F>;
  if (on_ui_thread()) return query();
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  post_to_ui([promise, query = std::forward<F>(query)]() mutable {
    if constexpr (std::is_void_v<T>) {
      query();
      promise->set_value();
    } else {
      promise->set_value(query());
    }
  });
  return answer.get();
}

}  // namespace tessary::gtk
