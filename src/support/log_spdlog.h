#pragma once
// The spdlog logger behind a log target, for the sink's own implementation and for tests that
// attach a capturing sink. Everything else logs through support/log.h.
#include <spdlog/spdlog.h>

#include "support/log.h"

namespace tessary::log {

spdlog::logger& native(Target target);

}  // namespace tessary::log
