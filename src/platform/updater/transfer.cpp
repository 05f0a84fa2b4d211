/*
 * Performs one HTTPS GET at a time and streams the body of a 200 answer into a string or a file
 * descriptor. Both entry points fill a Sink and call perform, which plans the proxy routes and
 * hands them one by one to attempt until one succeeds or fails for a reason other than an
 * unreachable proxy. During a transfer libcurl calls back into on_body, which stores data and
 * keeps count, and on_progress, which watches for cancellation. The Sink is shared between those
 * callbacks and attempt, which reads its flags afterwards to tell why a transfer stopped.
 */
#include "platform/updater/transfer.h"

#include <array>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>
#include <unistd.h>

#include "platform/curl/curl_easy.h"
#include "platform/curl/curl_proxy.h"
#include "platform/updater/release_document.h"

namespace tessary::updater {
namespace {

using curl::Easy;
using curl::global_init;
using curl::ProxyRoute;

// An empty variable counts as unset, so CURL_CA_BUNDLE="" does not hide SSL_CERT_FILE.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Where a sink stops and why.
struct Sink {
  std::uint64_t limit = 0;
  // Counts bytes of a 200 body only, and is not reset between routes; a further route is tried
  // only while it is still 0.
  std::uint64_t received = 0;
  bool too_large = false;
  bool write_failed = false;
  // Exactly one destination is set: on_body writes to `fd` whenever `text` is null.
  std::string* text = nullptr;   // the document
  int fd = -1;                   // or the package
  const platform::ChunkProgress* on_chunk = nullptr;
  // Set by attempt for each route, because on_body asks it for the status and the announced
  // length.
  CURL* handle = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return length;  // an error page is read and dropped, never kept
  // The limit itself is allowed: with a limit of 1048576 and 1048000 bytes received, a chunk of
  // 576 passes and one of 577 stops the transfer. This also covers answers that announce no
  // length. Returning 0 for a chunk that is not empty makes libcurl abort, and the flag keeps the
  // reason.
  if (sink.received + length > sink.limit) {
    sink.too_large = true;
    return 0;
  }
  sink.received += length;
  if (sink.text) {
    sink.text->append(data, length);
  } else {
    // write may take only part of the chunk, so the loop goes on from where it stopped; libcurl
    // has to be told that the whole chunk was consumed.
    for (std::size_t written = 0; written < length;) {
      const ssize_t n = ::write(sink.fd, data + written, length - written);
      if (n < 0) {
        sink.write_failed = true;
        return 0;
      }
      written += static_cast<std::size_t>(n);
    }
  }
  if (sink.on_chunk && *sink.on_chunk) {
    // libcurl reports -1 when the server announced no length; the progress callback then gets no
    // total.
    curl_off_t total = -1;
    curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*sink.on_chunk)(length, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
  }
  return length;
}

// A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
// attempt turns into the Cancelled kind.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// One try over one route; `try_next` is set when the route's proxy could not be reached (no byte
// of the body has arrived then).
platform::Result<> attempt(const std::string& url, const ProxyRoute& route, Sink& sink,
                           const Limits& limits, bool whole_limit, bool& try_next) {
  // A new handle for each route, so no proxy setting or answer of the previous one carries over.
  const Easy easy(curl_easy_init());
  if (!easy) return platform::fail("could not create a libcurl handle");
  CURL* handle = easy.get();
  sink.handle = handle;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl::apply(handle, route);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  // Only the document has a total time. A package may rightly take long on a slow line, so the
  // low-speed rule alone bounds its duration.
  if (whole_limit) curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.document_time.count()));
  // A size the server announces above the limit ends the transfer before any byte of the body.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tessary-Updater");
  // CURL_CA_BUNDLE wins over SSL_CERT_FILE, while SSL_CERT_DIR is applied in addition to either.
  if (const char* bundle = environment("CURL_CA_BUNDLE")) curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
  else if (const char* file = environment("SSL_CERT_FILE")) curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  if (const char* dir = environment("SSL_CERT_DIR")) curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, limits.cancelled.get());
  // Progress reporting is off by default, and on_progress would not be called without this;
  // cancellation depends on it.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  const std::string shown = log::redact(url);
  // The sink's own flags are tested before the general code check: a stop requested by on_body
  // reaches here as a mere write error, whose text would hide the real reason.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return platform::fail(shown + " is larger than the limit of " + std::to_string(sink.limit) + " bytes");
  if (sink.write_failed) return platform::fail("could not write the download to disk");
  if (code == CURLE_ABORTED_BY_CALLBACK) return platform::fail(platform::ErrorKind::Cancelled, shown + ": cancelled, the shell is quitting");
  // A proxy that wants credentials answers 407 itself, to the tunnel request.
  if (curl::proxy_wants_credentials(handle)) return platform::fail(shown + ": " + curl::kProxyWantsCredentials);
  if (code != CURLE_OK) {
    // The next route writes into the same sink, so it may be tried only if nothing has been
    // stored; otherwise its body would follow the first one's bytes.
    try_next = sink.received == 0 && curl::proxy_unreachable(route, code);
    // The error buffer stays empty when libcurl has no details, and the general text for the code
    // is used then.
    return platform::fail(shown + ": " + curl::without_credentials(error_text[0] ? error_text.data() : curl_easy_strerror(code), route));
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // An answer that is no success is the server's trouble, not the way to it.
  if (status != 200) return platform::fail(platform::ErrorKind::Server, shown + " answered " + std::to_string(status));
  // libcurl reports a body cut short against Content-Length as an error (CURLE_PARTIAL_FILE);
  // this catches a server that announced one length and closed cleanly after fewer bytes.
  curl_off_t announced = -1;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced >= 0 && static_cast<std::uint64_t>(announced) != sink.received)
    return platform::fail(shown + " sent " + std::to_string(sink.received) + " of " +
                          std::to_string(announced) + " bytes");
  return {};
}

platform::Result<> perform(const std::string& url, Sink& sink, const Limits& limits,
                           platform::ProxyLookup* desktop_proxies, bool whole_limit) {
  if (!is_https(url)) return platform::fail(log::redact(url) + " is not an https URL; refused");
  if (const CURLcode init = global_init(); init != CURLE_OK) return platform::fail(curl_easy_strerror(init));
  const curl::ProxyPlan plan = curl::plan_proxies(url, desktop_proxies);
  // Stands as the result if the plan holds no route at all.
  platform::Result<> done = platform::fail("no route to try");
  for (const ProxyRoute& route : plan.routes) {
    bool next = false;
    done = attempt(url, route, sink, limits, whole_limit, next);
    // With two routes, an unreachable proxy on the first leads to the second, but a 404 or a
    // timeout in mid-body ends the loop at once.
    if (done || !next) break;
  }
  // A failed proxy lookup is mentioned only when the transfer failed too, as a possible cause.
  if (!done && !plan.lookup_failure.empty()) done.error().message += " (" + plan.lookup_failure + ")";
  return done;
}

}  // namespace

platform::Result<std::string> fetch_text(const std::string& url, const Limits& limits,
                                         platform::ProxyLookup* desktop_proxies) {
  std::string text;
  Sink sink{.limit = limits.document_bytes, .text = &text};
  // The text is returned only after complete success; a partly received document is dropped with
  // the local string.
  if (auto done = perform(url, sink, limits, desktop_proxies, true); !done) return std::unexpected(done.error());
  return text;
}

platform::Result<> fetch_to_file(const std::string& url, int fd, const Limits& limits,
                                 platform::ProxyLookup* desktop_proxies,
                                 const platform::ChunkProgress& on_chunk) {
  // The descriptor stays the caller's to close. After a failure it may already hold part of the
  // body, so the file must not be used then.
  Sink sink{.limit = limits.package_bytes, .fd = fd, .on_chunk = &on_chunk};
  return perform(url, sink, limits, desktop_proxies, false);
}

}  // namespace tessary::updater
