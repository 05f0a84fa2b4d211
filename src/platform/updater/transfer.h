#pragma once
// The updater's two HTTPS transfers over libcurl: the release document into memory and the
// package onto disk, both bounded in size and time. Only https is spoken, redirects included.
// The certificate authorities are the system's, or the bundle named by CURL_CA_BUNDLE,
// SSL_CERT_FILE or SSL_CERT_DIR, as the curl tool reads them. The proxy is the environment's or
// the desktop's (`desktop_proxies`, may be null), as platform/curl/curl_proxy.h says.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/proxy_lookup.h"
#include "platform/result.h"
#include "platform/updater.h"

namespace tessary::updater {

struct Limits {
  std::chrono::seconds connect{30};
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time` is given up; this
  // also ends a server that accepts the connection and never answers.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  std::chrono::seconds document_time{60};       // the whole document exchange
  std::uint64_t document_bytes = 1 << 20;       // 1 MiB
  std::uint64_t package_bytes = 512ull << 20;   // the service takes its settings' value
  // The staged package's "--version" must end within this (docs/updates.md).
  std::chrono::milliseconds version_run{5000};
  // Once set, every transfer ends within about a second (libcurl asks at least once a second
  // whether to go on, also while nothing arrives): the shell is quitting.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// GET `url`; the body of a 200 answer.
platform::Result<std::string> fetch_text(const std::string& url, const Limits& limits,
                                         platform::ProxyLookup* desktop_proxies);

// GET `url` and write the body to `fd` as it arrives; fails on any answer but 200, on a body
// longer than the limit or shorter than announced.
platform::Result<> fetch_to_file(const std::string& url, int fd, const Limits& limits,
                                 platform::ProxyLookup* desktop_proxies,
                                 const platform::ChunkProgress& on_chunk);

}  // namespace tessary::updater
