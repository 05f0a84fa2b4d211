#pragma once
// The URL opener: hands a URL to the user's default handler for it (the browser for http and
// https, the mail client for mailto). Which schemes may leave the shell is the caller's decision.
#include <string>

#include "platform/result.h"

namespace tessary::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Any thread. Fails when no handler is registered or it cannot be started.
  virtual Result<> open(const std::string& url) = 0;
};

}  // namespace tessary::platform
