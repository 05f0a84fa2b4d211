/*
 * Hands the constructor's arguments to their members and stops updates before the connect loop.
 */
#include "app/core.h"

#include <utility>

namespace tessary::app {

Core::Core(connect::Timing timing, std::filesystem::path permissions_file, std::filesystem::path settings_path)
    : connect(std::move(timing)), prompts(std::move(permissions_file)), settings_file(std::move(settings_path)) {}

// Runs again from the destructor after an explicit call, so both stops must accept repeats.
void Core::stop() {
  updates.stop();
  connect.stop();
}

}  // namespace tessary::app
