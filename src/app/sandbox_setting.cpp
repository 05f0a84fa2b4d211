/*
 * Turns the raw variable value into a sandbox mode or an Invalid error.
 */
#include "app/sandbox_setting.h"

#include <string_view>

namespace tessary::app {

platform::Result<platform::SandboxSettings::Mode> sandbox_mode(const char* value) {
  using Mode = platform::SandboxSettings::Mode;
  if (value == nullptr) return Mode::Preferred;
  // The match is exact: "Strict" or an empty value gets the error below.
  if (std::string_view(value) == "strict") return Mode::Required;
  return platform::fail(platform::ErrorKind::Invalid,
                        std::string(kSandboxVariable) + " may only be \"strict\" (or not set)");
}

}  // namespace tessary::app
