#include "support/workers.h"

#include <system_error>

namespace tessary::support {

std::expected<bool, std::string> Workers::start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  running_.remove_if([](const Worker& worker) { return worker.done.load(); });
  try {
    auto& worker = running_.emplace_back();
    worker.thread = std::jthread([&worker, work = std::move(work)](std::stop_token stop) {
      try {
        work(stop);
      } catch (...) {
        // Only an allocation failure can get here; the worker must still be marked done.
      }
      worker.done.store(true);
    });
  } catch (const std::system_error& error) {
    running_.pop_back();
    return std::unexpected(std::string(error.what()));
  }
  return true;
}

void Workers::stop() {
  std::list<Worker> running;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    running = std::move(running_);
  }
  for (auto& worker : running) worker.thread.request_stop();
  // The threads join as `running` goes, outside the lock: a worker that calls `start` meanwhile
  // finds the set stopped.
}

}  // namespace tessary::support
