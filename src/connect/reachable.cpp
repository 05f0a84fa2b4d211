#include <chrono>
#include <string>

#include "connect/connect.h"

namespace tessary::connect {

platform::Result<> reachable(platform::HttpClient& http, const url::Url& url, std::chrono::milliseconds limit) {
  // A start URL of another scheme (a development override such as "file:" or "javascript:") can
  // never answer: said in words of ours rather than the HTTP client's, and nothing is sent.
  if (url.scheme() != "http" && url.scheme() != "https") return platform::fail(platform::ErrorKind::Invalid, "not an http or https address");
  // A path-absolute reference keeps the scheme, host and port and drops the query.
  const auto probe = url::Url::parse("/robots.txt", &url);
  // The limit covers the whole exchange: connection, TLS, redirects and the response head.
  const auto status = http.get_status(probe ? probe->href() : url.href(), limit);
  if (!status) return std::unexpected(status.error());
  // Any answer below 500 proves the server is up, a missing "/robots.txt" included.
  if (*status >= 500) return platform::fail(platform::ErrorKind::Server, "answered " + std::to_string(*status));
  return {};
}

}  // namespace tessary::connect
