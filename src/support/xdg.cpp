/*
 * Picks the per-user state and configuration folders by trying the XDG variable, then HOME, then
 * the account's home from the password database. The `_from` functions choose from their arguments
 * alone; `state_home` and `config_home` read the environment and hand them the values. The app
 * folder functions append the last component and pass an empty result on. Paths are only computed
 * here: no directory is created or checked for existence.
 */
#include "support/xdg.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace tessary::xdg {
namespace {

// Null, empty and relative values all fail here, which sends the callers on to their next source.
bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

// A relative first value is skipped, not resolved: "state" with home "/home/u" gives
// "/home/u/.local/state".
std::optional<std::filesystem::path> state_home_from(const char* xdg_state_home, const char* home,
                                                     const std::optional<std::string>& account_home) {
  if (absolute(xdg_state_home)) return std::filesystem::path(xdg_state_home);
  if (absolute(home)) return std::filesystem::path(home) / ".local" / "state";
  if (account_home && absolute(account_home->c_str())) return std::filesystem::path(*account_home) / ".local" / "state";
  return std::nullopt;
}

std::optional<std::string> account_home() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to suggest, hence the fallback size.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE: the entry does not fit; grow up to a bound no real entry reaches.
  while (true) {
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // From 1024 bytes, ten doublings reach the bound of 1048576; ERANGE at that size falls through
    // to the empty result below.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A missing entry is reported as error 0 with `found` null, so both are tested.
    if (error != 0 || found == nullptr || !absolute(found->pw_dir)) return std::nullopt;
    // `pw_dir` points into `buffer`, so the text is copied before the buffer goes.
    return std::string(found->pw_dir);
  }
}

std::optional<std::filesystem::path> state_home() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // The password database only when the environment names no home.
  return state_home_from(state, home, absolute(state) || absolute(home) ? std::nullopt : account_home());
}

std::optional<std::filesystem::path> app_state_dir() {
  auto home = state_home();
  if (!home) return std::nullopt;
  return *home / "tessary";
}

std::optional<std::filesystem::path> config_home_from(const char* xdg_config_home, const char* home,
                                                      const std::optional<std::string>& account_home) {
  if (absolute(xdg_config_home)) return std::filesystem::path(xdg_config_home);
  if (absolute(home)) return std::filesystem::path(home) / ".config";
  if (account_home && absolute(account_home->c_str())) return std::filesystem::path(*account_home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_home() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // The lookup runs only if neither variable is absolute, as its result would otherwise go unused.
  return config_home_from(config, home, absolute(config) || absolute(home) ? std::nullopt : account_home());
}

std::optional<std::filesystem::path> app_config_dir() {
  auto home = config_home();
  if (!home) return std::nullopt;
  return *home / "tessary";
}

}  // namespace tessary::xdg
