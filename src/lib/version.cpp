/*
 * Joins the configured product name and version, without a trailing newline.
 */
#include "lib/version.h"

#include <fmt/format.h>

#include "config/config.h"

namespace tessary::lib {

std::string version_text() { return fmt::format("{} {}", config::kProductName, config::version()); }

}  // namespace tessary::lib
