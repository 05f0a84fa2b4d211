#pragma once
// Background threads their owner stops and joins: each runs one piece of work with a stop token.
// Finished threads are joined when the next one starts, so the set holds only running ones;
// `stop` asks every thread to stop and joins them all, and nothing starts after it. Any thread.
#include <atomic>
#include <expected>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tessary::support {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { stop(); }

  // True when the work runs on a thread of its own, false when the set has been stopped; an error
  // when no thread could be made. Nothing the work throws escapes its thread.
  std::expected<bool, std::string> start(std::function<void(std::stop_token)> work);

  // Asks every thread to stop and joins them; a call of `start` from one of them starts nothing.
  void stop();

 private:
  struct Worker {
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<Worker> running_;
};

}  // namespace tessary::support
