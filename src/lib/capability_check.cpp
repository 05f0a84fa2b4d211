/*
 * Decides whether a page in a given window may call a command. The page URL is parsed once, then
 * each grant is passed over unless it names the window and covers the page. The remaining grants
 * are searched for the command's deny and allow permissions, and with no match the answer is no.
 */
#include "lib/capability_check.h"

#include <algorithm>

#include "config/config.h"
#include "platform/builtin_pages.h"

namespace tessary::lib {
namespace {

bool covers_page(const platform::Capability& capability, const url::Url& page) {
  if (capability.builtin_pages && is_builtin_page(page)) return true;
  return std::ranges::any_of(capability.remote_patterns,
                             [&](const std::string& pattern) { return pattern_matches(pattern, page); });
}

bool lists(const platform::Capability& capability, const std::string& permission) {
  return std::ranges::find(capability.permissions, permission) != capability.permissions.end();
}

}  // namespace

bool pattern_matches(std::string_view pattern, const url::Url& page) {
  const bool any_path = pattern.ends_with("/*");
  if (any_path) pattern.remove_suffix(2);
  const auto base = url::Url::parse(pattern);
  if (!base || base->origin() == "null" || base->pathname() != "/" || base->has_query()) return false;
  if (base->origin() != page.origin()) return false;
  return any_path || page.pathname() == "/";
}

bool is_builtin_page(const url::Url& page) {
  static const auto builtin = url::Url::parse(platform::kBuiltinOrigin);
  return builtin && page.scheme() == builtin->scheme() && page.hostname() == builtin->hostname();
}

bool permitted(const std::vector<platform::Capability>& capabilities, std::string_view command,
               std::string_view window_label, std::string_view page_url) {
  const auto page = url::Url::parse(page_url);
  if (!page) return false;
  const std::string allow = config::allow_permission(command);
  const std::string deny = config::deny_permission(command);
  bool allowed = false;
  for (const auto& capability : capabilities) {
    if (std::ranges::find(capability.windows, window_label) == capability.windows.end()) continue;
    if (!covers_page(capability, *page)) continue;
    // A denial ends the search, while an allowance is only noted, because a later grant may still
    // deny; the order of grants therefore never matters.
    if (lists(capability, deny)) return false;
    allowed = allowed || lists(capability, allow);
  }
  return allowed;
}

}  // namespace tessary::lib
