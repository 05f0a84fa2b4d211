/*
 * Turns a URL into an ordered list of proxy routes and carries one route at a time onto a libcurl
 * handle. plan_proxies builds the list, through routes_for_answer when the desktop gave an answer.
 * The caller then uses apply before a transfer, and proxy_wants_credentials and proxy_unreachable
 * after it, to decide whether the next route gets a turn. No state is kept between calls.
 */
#include "platform/curl/curl_proxy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "support/ascii.h"

namespace tessary::curl {
namespace {

// libcurl's proxy schemes for a desktop's one; empty for a scheme it does not speak.
std::vector<std::string_view> curl_schemes(std::string_view scheme) {
  if (scheme == "http") return {"http"};
  if (scheme == "https") return {"https"};
  // With socks5h and socks4a the proxy resolves the site's name; with socks4 libcurl does.
  if (scheme == "socks") return {"socks5h", "socks4a", "socks4"};
  if (scheme == "socks5") return {"socks5h"};
  if (scheme == "socks4a") return {"socks4a"};
  if (scheme == "socks4") return {"socks4"};
  return {};
}

void add(std::vector<ProxyRoute>& routes, ProxyRoute route) {
  if (std::ranges::find(routes, route) == routes.end()) routes.push_back(std::move(route));
}

// "user:password@" of a proxy URL, or empty.
std::string_view credentials_of(std::string_view proxy) {
  const auto start = proxy.find("://");
  if (start == std::string_view::npos) return {};
  const auto authority = proxy.substr(start + 3);
  // Stopping at the first "/" ignores an "@" in a path, and rfind keeps a password that contains
  // "@" whole.
  const auto at = authority.substr(0, authority.find('/')).rfind('@');
  return at == std::string_view::npos ? std::string_view{} : authority.substr(0, at + 1);
}

void erase_all(std::string& text, std::string_view part) {
  // An empty part would match at the same position forever.
  if (part.empty()) return;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
    text.erase(at, part.size());
}

}  // namespace

std::vector<ProxyRoute> routes_for_answer(const std::vector<std::string>& answer) {
  std::vector<ProxyRoute> routes;
  for (const std::string_view entry : answer) {
    const auto separator = entry.find("://");
    if (separator == std::string_view::npos) continue;
    const std::string scheme = ascii::lowercase(entry.substr(0, separator));
    if (scheme == "direct") {
      add(routes, ProxyRoute{std::string()});
      continue;
    }
    const auto rest = entry.substr(separator + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    const auto host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host.front() == ':') continue;
    for (const auto curl_scheme : curl_schemes(scheme))
      add(routes, ProxyRoute{std::string(curl_scheme) + "://" + std::string(authority)});
  }
  // The caller's loop needs at least one route to make an attempt.
  if (routes.empty()) routes.push_back(ProxyRoute{std::string()});
  return routes;
}

bool environment_names_proxy() {
  // libcurl reads http_proxy only in lower case (a CGI program's HTTP_PROXY comes from a
  // request header), the others in either.
  constexpr std::array kNames{"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  return std::ranges::any_of(kNames, [](const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value && *value;
  });
}

ProxyPlan plan_proxies(const std::string& url, platform::ProxyLookup* desktop) {
  // ProxyRoute{} holds nullopt, not the empty string that forces a direct connection below.
  if (!desktop || environment_names_proxy()) return {{ProxyRoute{}}, {}};
  auto answer = desktop->lookup(url);
  if (!answer) {
    return {{ProxyRoute{std::string()}},
            "the desktop's proxy settings could not be read: " + answer.error().message};
  }
  return {routes_for_answer(*answer), {}};
}

void apply(CURL* handle, const ProxyRoute& route) {
  // An empty string must be set too: it stops libcurl from using the environment's proxy.
  if (route.proxy) curl_easy_setopt(handle, CURLOPT_PROXY, route.proxy->c_str());
}

bool proxy_unreachable(const ProxyRoute& route, CURLcode code) {
  // Without a proxy named here, a failed connection may be the site's own.
  if (!route.proxy || route.proxy->empty()) return false;
  return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY;
}

bool proxy_wants_credentials(CURL* handle) {
  long tunnel = 0;
  long response = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response);
  return tunnel == 407 || response == 407;
}

std::string without_credentials(std::string text, const ProxyRoute& route) {
  if (route.proxy) erase_all(text, credentials_of(*route.proxy));
  return text;
}

}  // namespace tessary::curl
