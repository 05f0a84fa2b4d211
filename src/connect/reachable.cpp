#include <chrono>
#include <string>

#include "connect/connect.h"

namespace tessary::connect {

std::expected<void, std::string> reachable(platform::HttpClient& http, const url::Url& url) {
  // A path-absolute reference keeps the scheme, host and port and drops the query. A URL with an
  // opaque path has no origin to put "/robots.txt" on; the client then refuses it with its own
  // text, which is the reason we want.
  const auto probe = url::Url::parse("/robots.txt", &url);
  // The limit covers the whole exchange: connection, TLS, redirects and the response head.
  const auto status = http.get_status(probe ? probe->href() : url.href(), timing().probe_limit);
  if (!status) return std::unexpected(status.error().message);
  // Any answer below 500 proves the server is up, a missing "/robots.txt" included.
  if (*status >= 500) return std::unexpected("answered " + std::to_string(*status));
  return {};
}

}  // namespace tessary::connect
