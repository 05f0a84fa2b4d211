#pragma once
// The configuration compiled into the executable: identity, the built-in pages, service settings
// and the command grants. Read-only; changing an entry takes a new build.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "platform/capability.h"

namespace tessary::config {

inline constexpr std::string_view kProductName = "Tessary";
inline constexpr std::string_view kApplicationId = "app.tessary.desktop";
inline constexpr std::string_view kAuthors = "Tessary Labs";
inline constexpr std::string_view kDescription = "Tessary chat in a window of its own";

std::string_view version();  // "0.1.0"

// The site's host (a build setting); the default start URL and the remote grants use it.
std::string_view site_host();

// The About window's texts: what the app is, the site, the copyright and the licence.
platform::AboutInfo about();
// "https://<site host>".
std::string site_origin();

// Pop-ups: the domains whose pages open in the app (a domain matches itself and every
// sub-domain), in the order they are tried: the site's own host, then the sign-in and partner
// domains of the build. The current start URL's host is allowed besides.
std::vector<std::string> popup_domains();
// Navigating a pop-up to "https://<this host>/" asks the shell to close it. A name under the
// reserved top-level domain "invalid": it never loads.
std::string_view close_sentinel_host();

// The built-in pages served from the executable, keyed by path.
inline constexpr std::array<std::string_view, 3> kBuiltinPages = {"/connect.html", "/quick.html",
                                                                  "/index.html"};

// Deep links.
inline constexpr std::string_view kUrlScheme = "tessary";
// Updates: every installed version and platform asks the same document (a build setting,
// "https://<site host>/desktop/latest.json" by default).
std::string updater_endpoint();
// The only key releases may be signed with: base64 of the minisign public-key file (a build
// setting; see docs/updates.md).
std::string_view updater_public_key();

// Every command offered to pages has an "allow-" and a "deny-" permission:
// "allow-desktop-inbox" for "desktop_inbox".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// What the site may call: its inbox, its chrome, dragging and maximizing the window, and whether
// notifications are allowed.
std::vector<std::string> remote_command_permissions();

// The embedded grants: built-in pages in "main", built-in pages in "quick", the default site
// origin in "main".
std::vector<platform::Capability> capabilities();

}  // namespace tessary::config
