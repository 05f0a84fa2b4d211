/*
 * Turns build settings and fixed lists into the values the shell reads. The site host feeds the
 * origin, which in turn feeds the About link and the remote grant, so changing that one setting
 * moves them together. Grants and permission checks build their names through the same helper, so
 * the two spellings cannot drift apart.
 */
#include "config/config.h"
#include "config/names.h"
#include "support/i18n.h"

#include <algorithm>
#include <ranges>

namespace tessary::config {
namespace {

// "allow-" and "quick_send" give "allow-quick-send". Commands differing only in "_" and "-" would
// share one permission.
std::string permission(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name += command;
  std::ranges::replace(name, '_', '-');
  return name;
}

}  // namespace

std::string_view version() { return TESSARY_CONFIG_VERSION; }

std::string_view site_host() { return TESSARY_SITE_HOST; }

platform::AboutInfo about() {
  return {.comments = i18n::tr("The Tessary chat site in a window of its own."),
          .website = site_origin() + "/",
          .website_label = std::string(site_host()),
          .copyright = "\u00a9 2026 Tessary",
          .licence = i18n::tr("Proprietary software. All rights reserved.")};
}

// The setting must be a bare host: with a path in it, the grant patterns built from this would
// match no page.
std::string site_origin() { return "https://" + std::string(site_host()); }

std::vector<std::string> popup_domains() {
  std::vector<std::string> domains{std::string(site_host())};
  // Empty parts are skipped: "a,,b," adds just "a" and "b", and an empty setting leaves the site's
  // host alone.
  for (const auto part : std::string_view(TESSARY_POPUP_DOMAINS) | std::views::split(','))
    if (!part.empty()) domains.emplace_back(part.begin(), part.end());
  return domains;
}

std::string_view close_sentinel_host() { return TESSARY_CLOSE_SENTINEL_HOST; }

std::string updater_endpoint() { return TESSARY_UPDATE_ENDPOINT; }

std::string_view updater_public_key() { return TESSARY_UPDATE_PUBLIC_KEY; }

std::string allow_permission(std::string_view command) { return permission("allow-", command); }
std::string deny_permission(std::string_view command) { return permission("deny-", command); }

// A command added here opens to every page of the site's origin in the main window, frames of that
// origin included, because remote patterns are matched without asking for a top-level document.
std::vector<std::string> remote_command_permissions() {
  return {allow_permission("desktop_inbox"), allow_permission("desktop_chrome"),
          allow_permission("window_start_dragging"), allow_permission("window_toggle_maximize"),
          allow_permission("notification_permission_granted")};
}

// Two grants name the main window, but they cover different pages: the site is not a built-in
// page, so these grants never give it connect_retry.
std::vector<platform::Capability> capabilities() {
  return {
      {.identifier = "connect-page",
       .windows = {window_labels::kMain},
       .builtin_pages = true,
       .remote_patterns = {},
       .permissions = {allow_permission("connect_retry")}},
      {.identifier = "quick-chat",
       .windows = {window_labels::kQuick},
       .builtin_pages = true,
       .remote_patterns = {},
       .permissions = {allow_permission("quick_hide"), allow_permission("quick_send")}},
      {.identifier = "desktop-bridge",
       .windows = {window_labels::kMain},
       .builtin_pages = false,
       .remote_patterns = {site_origin(), site_origin() + "/*"},
       .permissions = remote_command_permissions()},
  };
}

}  // namespace tessary::config
