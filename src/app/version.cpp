/*
 * Joins the configured product name and version with one space.
 */
#include "app/version.h"

#include <fmt/format.h>

#include "config/config.h"

namespace tessary::app {

std::string version_text() { return fmt::format("{} {}", config::kProductName, config::version()); }

}  // namespace tessary::app
