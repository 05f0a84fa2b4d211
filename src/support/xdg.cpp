#include "support/xdg.h"

#include <cstdlib>

namespace tessary::xdg {

std::filesystem::path state_home() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && home[0] == '/' ? home : "/tmp") / ".local" / "state";
}

std::filesystem::path app_state_dir() { return state_home() / "tessary"; }

}  // namespace tessary::xdg
