#pragma once
// The shared asynchronous run time: a small pool of worker threads.
#include <functional>

namespace tessary::platform {

class TaskPool {
 public:
  virtual ~TaskPool() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace tessary::platform
