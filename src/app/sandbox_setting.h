#pragma once
// The user's say on the web-process sandbox: TESSARY_SANDBOX=strict asks for it without exception
// (the shell does not start where bubblewrap cannot run); unset, the sandbox is on wherever it can
// run. Any other value is refused, so that a misspelt "strict" never passes for the default.
#include "platform/result.h"
#include <string>

#include "platform/application.h"

namespace tessary::app {

inline constexpr const char* kSandboxVariable = "TESSARY_SANDBOX";

// `value` is the variable's value, or null when it is not set.
platform::Result<platform::SandboxSettings::Mode> sandbox_mode(const char* value);

}  // namespace tessary::app
