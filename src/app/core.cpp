#include "app/core.h"

#include <utility>

namespace tessary::app {

Core::Core(connect::Timing timing, std::filesystem::path permissions_file)
    : connect(std::move(timing)), prompts(std::move(permissions_file)) {}

void Core::stop() {
  updates.stop();
  connect.stop();
}

}  // namespace tessary::app
