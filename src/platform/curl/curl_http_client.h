#pragma once
// The blocking HTTP client over libcurl: one easy handle per request, status only, no body.
#include <atomic>
#include <chrono>
#include <string>

#include "platform/http_client.h"

namespace tessary::curl {

class CurlHttpClient final : public platform::HttpClient {
 public:
  CurlHttpClient();

  // Follows up to 10 redirects and stops the transfer as soon as the final response's head is
  // in, so a server that streams an endless body or stalls after the head cannot hold it.
  platform::Result<long> get_status(const std::string& url,
                                    std::chrono::milliseconds limit) override;

  // Ends every request in flight or to come within about a second (libcurl asks at least once
  // a second whether to go on): the shell is quitting.
  void cancel() { cancelled_.store(true); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace tessary::curl
