#pragma once
// The desktop's proxy settings, asked per request: which proxies a URL goes through. The shell's
// own requests (the connect probe, the updater's transfers) ask it so that they go the way the
// web view's do.
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

class ProxyLookup {
 public:
  virtual ~ProxyLookup() = default;
  // The proxies to try for `url`, best first, as the desktop names them: "direct://" for none,
  // otherwise "scheme://[user:password@]host:port" with the schemes "http", "https", "socks",
  // "socks4", "socks4a" or "socks5". May block (a proxy auto-configuration script); called off
  // the UI thread only.
  virtual Result<std::vector<std::string>> lookup(const std::string& url) = 0;
};

}  // namespace tessary::platform
