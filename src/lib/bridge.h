#pragma once
// The gate every page call passes: a grant for the calling window and document, then the
// arguments, then the command table. The grant is judged first, so a refused page learns nothing
// about which commands exist and costs no decoding. Refusals are answered, never logged.
#include <string>
#include <string_view>

#include "lib/core.h"
#include "platform/app.h"
#include "platform/bridge.h"

namespace tessary::lib {

std::string not_allowed(std::string_view command);
std::string invalid_arguments(std::string_view reason);

void deliver(Core& core, platform::App& app, platform::Invocation invocation);

}  // namespace tessary::lib
