#pragma once
// A small fixed pool of worker threads for the shell's asynchronous tasks. Workers are joined on
// destruction after the queue drains.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/task_pool.h"

namespace tessary::platform {

class ThreadPool final : public platform::TaskPool {
 public:
  explicit ThreadPool(unsigned workers);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void spawn(std::function<void()> task) override;

  // Runs what is queued, then ends and joins the workers; later tasks are dropped. The
  // destructor does the same.
  void stop();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace tessary::platform
