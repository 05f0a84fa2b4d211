#include "bridge/capability_check.h"

#include <algorithm>

#include "config/config.h"
#include "platform/builtin_pages.h"

namespace tessary::bridge {
namespace {

bool covers_page(const platform::Capability& capability, const url::Url& page, bool top_level) {
  // A built-in page is only itself at the top of one of the shell's windows: framed by another
  // page it would lend that page its commands.
  if (capability.builtin_pages && top_level && is_builtin_page(page)) return true;
  return std::ranges::any_of(capability.remote_patterns,
                             [&](const std::string& pattern) { return pattern_matches(pattern, page); });
}

bool lists(const platform::Capability& capability, const std::string& permission) {
  return std::ranges::find(capability.permissions, permission) != capability.permissions.end();
}

bool same_server(const url::Url& a, const url::Url& b) {
  return a.scheme() == b.scheme() && a.has_host() && b.has_host() && a.hostname() == b.hostname() &&
         a.port() == b.port();
}

}  // namespace

bool pattern_matches(std::string_view pattern, const url::Url& page) {
  const bool any_path = pattern.ends_with("/*");
  if (any_path) pattern.remove_suffix(2);
  const auto base = url::Url::parse(pattern);
  if (!base || !base->is_special() || !base->has_host() || base->pathname() != "/" || base->has_query())
    return false;
  if (!same_server(*base, page)) return false;
  return any_path || page.pathname() == "/";
}

bool is_builtin_page(const url::Url& page) {
  static const auto builtin = url::Url::parse(platform::kBuiltinOrigin);
  return builtin && page.scheme() == builtin->scheme() && page.hostname() == builtin->hostname();
}

std::string own_origin(const url::Url& page) {
  if (!page.has_host() || page.hostname().empty()) return "null";
  std::string origin = page.scheme() + "://" + page.hostname();
  if (auto port = page.port()) origin += ":" + std::to_string(*port);
  return origin;
}

bool permitted(const std::vector<platform::Capability>& capabilities, std::string_view command,
               std::string_view window_label, const CallingPage& calling) {
  const auto page = url::Url::parse(calling.url);
  if (!page) return false;
  // A document whose origin is opaque (sandboxed without allow-same-origin) is untrusted content
  // whatever its URL, and one whose origin is not its URL's own (blob:, about:srcdoc) is judged
  // by nothing it could borrow.
  if (calling.origin == "null" || calling.origin != own_origin(*page)) return false;
  const std::string allow = config::allow_permission(command);
  const std::string deny = config::deny_permission(command);
  bool allowed = false;
  for (const auto& capability : capabilities) {
    if (std::ranges::find(capability.windows, window_label) == capability.windows.end()) continue;
    if (!covers_page(capability, *page, calling.top_level)) continue;
    if (lists(capability, deny)) return false;
    allowed = allowed || lists(capability, allow);
  }
  return allowed;
}

}  // namespace tessary::bridge
