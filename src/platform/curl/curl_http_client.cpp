#include "platform/curl/curl_http_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <string_view>

#include <curl/curl.h>

#include "platform/curl/curl_easy.h"
#include "platform/curl/curl_proxy.h"

namespace tessary::curl {
namespace {


// What the header callback has seen of the response heads so far.
struct Exchange {
  long status = 0;        // of the head being read
  bool location = false;  // that head names a redirect target
  bool stopped = false;   // we cut the transfer short once the final head was in
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when the line does not carry a status.
long parse_status(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  const auto digits = trim(line.substr(space + 1)).substr(0, 3);
  long status = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  return error == std::errc() && end == digits.data() + digits.size() ? status : 0;
}

// Libcurl follows a 3xx response that names a Location (redirect following is on); any other
// complete head, apart from 1xx interim ones, is the final answer.
bool is_followed(const Exchange& exchange) {
  return exchange.status >= 300 && exchange.status < 400 && exchange.location;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    exchange.status = parse_status(line);
    exchange.location = false;
  } else if (trim(line).empty()) {
    const bool interim = exchange.status >= 100 && exchange.status < 200;
    if (!interim && !is_followed(exchange)) {
      // The body is never needed: a short count makes libcurl stop here.
      exchange.stopped = true;
      return 0;
    }
  } else if (starts_with_ignoring_case(line, "location:")) {
    exchange.location = !trim(line.substr(9)).empty();
  }
  return length;
}

// A body byte means the head was not caught above; stop there all the same.
std::size_t on_body(char*, std::size_t, std::size_t, void* user) {
  static_cast<Exchange*>(user)->stopped = true;
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

CurlHttpClient::CurlHttpClient(platform::ProxyLookup* desktop_proxies)
    : desktop_proxies_(desktop_proxies) {
  global_init();
}

platform::Result<long> CurlHttpClient::get_status(const std::string& url,
                                                  std::chrono::milliseconds limit) {
  if (const CURLcode init = global_init(); init != CURLE_OK) {
    return platform::fail(curl_easy_strerror(init));
  }
  // The limit covers the whole request, however many proxies it takes.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const ProxyPlan plan = plan_proxies(url, desktop_proxies_);
  platform::Result<long> answer = platform::fail("no route to try");
  for (const ProxyRoute& route : plan.routes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    bool next = false;
    answer = attempt(url, route, left, next);
    if (answer || !next) break;
  }
  if (!answer && !plan.lookup_failure.empty())
    answer.error().message += " (" + plan.lookup_failure + ")";
  return answer;
}

platform::Result<long> CurlHttpClient::attempt(const std::string& url, const ProxyRoute& route,
                                               std::chrono::milliseconds limit, bool& try_next) {
  const Easy easy(curl_easy_init());
  if (!easy) return platform::fail("could not create a libcurl handle");
  CURL* handle = easy.get();

  std::array<char, CURL_ERROR_SIZE> error_text{};
  Exchange exchange;
  // Zero would mean no limit at all.
  const long limit_ms = std::max<long>(1, static_cast<long>(limit.count()));

  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit_ms);
  // Timeouts must not rely on SIGALRM: the calls come from many threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  apply(handle, route);
  // A proxy's own "200 Connection established" must not pass for the site's answer.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancelled_);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(handle);
  // A proxy that wants credentials answers 407 itself: that is no answer of the site's.
  if (proxy_wants_credentials(handle)) return platform::fail(kProxyWantsCredentials);
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.stopped)) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) status = exchange.status;
    if (status > 0) return status;
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return platform::fail(platform::ErrorKind::Cancelled, "cancelled: the shell is quitting");
  try_next = proxy_unreachable(route, code);
  return platform::fail(without_credentials(error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code), route));
}

}  // namespace tessary::curl
