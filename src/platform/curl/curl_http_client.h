#pragma once
// The blocking HTTP client over libcurl: one easy handle per request, status only, no body.
// Each request goes through the proxy the environment or the desktop names (curl_proxy.h).
#include <atomic>
#include <chrono>
#include <string>

#include "platform/curl/curl_proxy.h"
#include "platform/http_client.h"
#include "platform/proxy_lookup.h"

namespace tessary::curl {

class CurlHttpClient final : public platform::HttpClient {
 public:
  // `desktop_proxies` (may be null: the environment's proxy or none) must outlive the client.
  explicit CurlHttpClient(platform::ProxyLookup* desktop_proxies = nullptr);

  // Follows up to 10 redirects and stops the transfer as soon as the final response's head is
  // in, so a server that streams an endless body or stalls after the head cannot hold it.
  platform::Result<long> get_status(const std::string& url,
                                    std::chrono::milliseconds limit) override;

  // Ends every request in flight or to come within about a second (libcurl asks at least once
  // a second whether to go on): the shell is quitting.
  void cancel() { cancelled_.store(true); }

 private:
  // One try over one route; `try_next` is set when the route's proxy could not be reached.
  platform::Result<long> attempt(const std::string& url, const ProxyRoute& route,
                                 std::chrono::milliseconds limit, bool& try_next);

  platform::ProxyLookup* desktop_proxies_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace tessary::curl
