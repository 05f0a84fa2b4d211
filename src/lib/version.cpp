#include "lib/version.h"

#include <algorithm>
#include <fmt/format.h>

#include "config/config.h"

namespace tessary::lib {

bool version_requested(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, "--version") != arguments.end();
}

std::string version_text() { return fmt::format("{} {}", config::kProductName, config::version()); }

}  // namespace tessary::lib
