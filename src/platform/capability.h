#pragma once
// A grant of commands to pages, as data: which windows, which pages (built-in pages, or remote
// URL patterns), which permissions ("allow-<command>" / "deny-<command>").
#include <string>
#include <vector>

namespace tessary::platform {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool builtin_pages = false;               // pages served from the executable
  std::vector<std::string> remote_patterns;  // "https://host" or "https://host/*"
  std::vector<std::string> permissions;
};

}  // namespace tessary::platform
