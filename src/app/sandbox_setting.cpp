#include "app/sandbox_setting.h"

#include <string_view>

namespace tessary::app {

std::expected<platform::SandboxSettings::Mode, std::string> sandbox_mode(const char* value) {
  using Mode = platform::SandboxSettings::Mode;
  if (value == nullptr) return Mode::Preferred;
  if (std::string_view(value) == "strict") return Mode::Required;
  return std::unexpected(std::string(kSandboxVariable) + " may only be \"strict\" (or not set)");
}

}  // namespace tessary::app
