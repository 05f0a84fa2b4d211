#pragma once
// A blocking HTTP client. Called off the UI thread only.
#include <chrono>
#include <string>

#include "platform/result.h"

namespace tessary::platform {

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GET `url` and return the final response's status code without reading the body. The limit
  // covers the whole exchange; a transport failure gives the client's own error text.
  virtual Result<long> get_status(const std::string& url, std::chrono::milliseconds limit) = 0;
};

}  // namespace tessary::platform
