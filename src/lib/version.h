#pragma once
// "tessary --version": answered before anything else starts, so it needs no display or bus.
#include <string>
#include <vector>

namespace tessary::lib {

// True when one argument is exactly "--version".
bool version_requested(const std::vector<std::string>& arguments);

// "Tessary 0.1.0".
std::string version_text();

}  // namespace tessary::lib
