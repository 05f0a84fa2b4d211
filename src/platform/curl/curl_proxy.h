#pragma once
// Which proxy each of the shell's libcurl requests goes through.
//
// When the environment names a proxy (http_proxy, https_proxy, all_proxy, in either case where
// libcurl reads both), libcurl's own handling applies, no_proxy included, and the desktop is not
// asked. Otherwise the desktop's proxy settings are asked for the URL (platform::ProxyLookup) and
// their answer is tried in order; no_proxy still keeps a host it covers direct (libcurl applies
// it to every proxy).
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/proxy_lookup.h"

namespace tessary::curl {

// One way to send a request.
struct ProxyRoute {
  // For CURLOPT_PROXY: empty for a direct connection; nullopt leaves the choice to libcurl
  // (the environment's proxy variables).
  std::optional<std::string> proxy;

  bool operator==(const ProxyRoute&) const = default;
};

// The routes for a desktop resolver's answer, in its order: "direct://" is a direct route, http
// and https proxies stay as they are, "socks" (any version, as GIO tries them) becomes socks5h,
// socks4a and socks4, "socks5" socks5h (the proxy resolves the site's name, as GIO's does).
// Credentials and port are kept, a path is dropped. Entries of another scheme or without a host
// are left out; when nothing is left (or the answer is empty) the request goes direct. A route
// named twice is tried once.
std::vector<ProxyRoute> routes_for_answer(const std::vector<std::string>& answer);

// Whether the environment names a proxy libcurl would use.
bool environment_names_proxy();

// The routes to try for a request to `url`, and why the desktop could not be asked, if so (the
// request then goes direct; the text is added to a failure's message).
struct ProxyPlan {
  std::vector<ProxyRoute> routes;
  std::string lookup_failure;
};
ProxyPlan plan_proxies(const std::string& url, platform::ProxyLookup* desktop);

// Sets the route's proxy on the handle.
void apply(CURL* handle, const ProxyRoute& route);

// The next route is worth a try only when this one could not reach its proxy.
bool proxy_unreachable(const ProxyRoute& route, CURLcode code);

// A 407 answer, to a tunnel request or to a request sent through a proxy.
bool proxy_wants_credentials(CURL* handle);
inline constexpr const char* kProxyWantsCredentials = "proxy requires authentication";

// `text` without the route's credentials: libcurl's error texts may quote the proxy's URL.
std::string without_credentials(std::string text, const ProxyRoute& route);

}  // namespace tessary::curl
