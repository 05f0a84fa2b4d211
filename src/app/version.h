#pragma once
// "tessary --version": answered before anything else starts, so it needs no display or bus.
#include <string>

namespace tessary::app {

// "Tessary 0.1.0".
std::string version_text();

}  // namespace tessary::app
