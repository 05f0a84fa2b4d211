// How a desktop resolver's answer becomes the proxies libcurl tries, and what of a proxy's URL
// may show in an error text.
#include "platform/curl/curl_proxy.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessary {
namespace {

using curl::ProxyRoute;
using ::testing::ElementsAreArray;

ProxyRoute direct() { return ProxyRoute{std::string()}; }
ProxyRoute through(std::string proxy) { return ProxyRoute{std::move(proxy)}; }

TEST(CurlProxy, RoutesForTheDesktopsAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> answer;
    std::vector<ProxyRoute> routes;
  };
  const std::vector<Case> cases = {
      {"no proxy", {"direct://"}, {direct()}},
      {"an empty answer goes direct", {}, {direct()}},
      {"an http proxy", {"http://proxy.example:3128"}, {through("http://proxy.example:3128")}},
      {"an https proxy", {"https://proxy.example:443"}, {through("https://proxy.example:443")}},
      {"credentials are kept for libcurl", {"http://alice:s%40cret@proxy.example:3128"},
       {through("http://alice:s%40cret@proxy.example:3128")}},
      {"a path is dropped", {"http://proxy.example:3128/some/path?x=1"}, {through("http://proxy.example:3128")}},
      {"the scheme's case does not matter", {"HTTP://proxy.example:3128"}, {through("http://proxy.example:3128")}},
      {"socks of any version, as GIO tries them", {"socks://proxy.example:1080"},
       {through("socks5h://proxy.example:1080"), through("socks4a://proxy.example:1080"),
        through("socks4://proxy.example:1080")}},
      {"socks5 lets the proxy resolve the name", {"socks5://proxy.example:1080"}, {through("socks5h://proxy.example:1080")}},
      {"socks4a", {"socks4a://proxy.example:1080"}, {through("socks4a://proxy.example:1080")}},
      {"socks4", {"socks4://proxy.example:1080"}, {through("socks4://proxy.example:1080")}},
      {"an IPv6 proxy", {"http://[::1]:3128"}, {through("http://[::1]:3128")}},
      {"the order is kept, direct last", {"http://a.example:1", "http://b.example:2", "direct://"},
       {through("http://a.example:1"), through("http://b.example:2"), direct()}},
      {"direct first stays first", {"direct://", "http://a.example:1"}, {direct(), through("http://a.example:1")}},
      {"a scheme libcurl does not speak is left out", {"ftp://proxy.example:21", "http://a.example:1"},
       {through("http://a.example:1")}},
      {"nothing usable goes direct", {"ftp://proxy.example:21", "not a url", "http://", "http://user@", "http://:3128"},
       {direct()}},
      {"a route named twice is tried once", {"socks5://p.example:1", "socks://p.example:1"},
       {through("socks5h://p.example:1"), through("socks4a://p.example:1"), through("socks4://p.example:1")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(curl::routes_for_answer(c.answer), ElementsAreArray(c.routes));
  }
}

TEST(CurlProxy, ErrorTextsLoseTheProxysCredentials) {
  struct Case {
    const char* what;
    ProxyRoute route;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"quoted whole", through("http://alice:s3cret@p.example:3128"),
       "Unsupported proxy syntax in 'http://alice:s3cret@p.example:3128'",
       "Unsupported proxy syntax in 'http://p.example:3128'"},
      {"quoted twice", through("socks5h://bob:pw@p.example:1"), "bob:pw@p and bob:pw@q", "p and q"},
      {"no credentials to lose", through("http://p.example:3128"), "Failed to connect to p.example port 3128",
       "Failed to connect to p.example port 3128"},
      {"a direct route", direct(), "Could not resolve host: site.example", "Could not resolve host: site.example"},
      {"libcurl's own choice", ProxyRoute{}, "Could not resolve proxy: p.example", "Could not resolve proxy: p.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(curl::without_credentials(c.text, c.route), c.shown);
  }
}

TEST(CurlProxy, OnlyAnUnreachableProxyIsWorthTheNextRoute) {
  struct Case {
    const char* what;
    ProxyRoute route;
    CURLcode code;
    bool next;
  };
  const std::vector<Case> cases = {
      {"refused by the proxy", through("http://p.example:1"), CURLE_COULDNT_CONNECT, true},
      {"the proxy's name unknown", through("http://p.example:1"), CURLE_COULDNT_RESOLVE_PROXY, true},
      {"a SOCKS handshake that failed", through("socks4://p.example:1"), CURLE_PROXY, true},
      {"the site's name unknown", through("http://p.example:1"), CURLE_COULDNT_RESOLVE_HOST, false},
      {"out of time", through("http://p.example:1"), CURLE_OPERATION_TIMEDOUT, false},
      {"refused on a direct route", direct(), CURLE_COULDNT_CONNECT, false},
      {"refused on libcurl's own route", ProxyRoute{}, CURLE_COULDNT_CONNECT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(curl::proxy_unreachable(c.route, c.code), c.next);
  }
}

}  // namespace
}  // namespace tessary
