// The libcurl client against a small HTTP server on 127.0.0.1 that misbehaves on request.
#include "platform/curl/curl_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/proxy_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tessary {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Generous for an answer that comes at once; short where the server is meant to hang.
constexpr std::chrono::milliseconds kAnswerLimit = 10s;
constexpr std::chrono::milliseconds kHangLimit = 2s;
// How often the server's waits look at the stop request.
constexpr int kSliceMs = 50;

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

Socket listening_socket(std::uint16_t& port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return Socket();
  }
  port = ntohs(address.sin_port);
  return socket;
}

enum class Mode {
  Status,              // the status with a small body
  Redirect,            // "/start" sends a 302 to "/missing", which answers 404
  RedirectLoop,        // every path redirects to itself
  RedirectNoLocation,  // a 302 that names no target
  Interim,             // a 103 head before the final 200
  NeverAnswer,         // reads the request and says nothing
  EndlessBody,         // the head, then body bytes until the client goes
  HeadThenSilence,     // a head announcing a body that never comes
};

// Serves one connection at a time on a thread of its own until the test ends.
class TestServer {
 public:
  explicit TestServer(Mode mode, int status = 200)
      : mode_(mode), status_(status), listener_(listening_socket(port_)) {
    if (!listener_ || ::listen(listener_.get(), 16) != 0) throw std::runtime_error("no listener");
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd ready{listener_.get(), POLLIN, 0};
      if (::poll(&ready, 1, kSliceMs) <= 0) continue;
      Socket client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) handle(client, stop);
    }
  }

  void handle(const Socket& client, const std::stop_token& stop) {
    const auto path = read_request(client, stop);
    if (!path) return;
    {
      std::lock_guard lock(mutex_);
      paths_.push_back(*path);
    }
    const std::string status = std::to_string(status_);
    switch (mode_) {
      case Mode::Status:
        send_all(client, "HTTP/1.1 " + status + " Whatever\r\nContent-Type: text/plain\r\n"
                         "Content-Length: 5\r\nConnection: close\r\n\r\nhello", stop);
        break;
      case Mode::Redirect:
        if (*path == "/start") {
          send_all(client, "HTTP/1.1 302 Found\r\nLocation: /missing\r\nContent-Length: 5\r\n"
                           "Connection: close\r\n\r\nmoved", stop);
        } else {
          send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n"
                           "Connection: close\r\n\r\nnot found", stop);
        }
        break;
      case Mode::RedirectLoop:
        send_all(client, "HTTP/1.1 302 Found\r\nLocation: " + *path +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop);
        break;
      case Mode::RedirectNoLocation:
        send_all(client, "HTTP/1.1 302 Found\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
                 stop);
        break;
      case Mode::Interim:
        send_all(client, "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
                 stop);
        break;
      case Mode::NeverAnswer:
        wait_for_close(client, stop);
        break;
      case Mode::EndlessBody: {
        if (!send_all(client, "HTTP/1.1 " + status + " Streaming\r\nContent-Type: text/plain\r\n"
                              "Connection: close\r\n\r\n", stop)) {
          break;
        }
        const std::string chunk(16 * 1024, 'x');
        while (send_all(client, chunk, stop)) {
        }
        break;
      }
      case Mode::HeadThenSilence:
        if (send_all(client, "HTTP/1.1 " + status + " Slow\r\nContent-Length: 100000\r\n\r\n", stop)) {
          wait_for_close(client, stop);
        }
        break;
    }
  }

  // The request target of the request line, once the whole head is in.
  static std::optional<std::string> read_request(const Socket& client, const std::stop_token& stop) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (stop.stop_requested() || head.size() > 64 * 1024) return std::nullopt;
      pollfd ready{client.get(), POLLIN, 0};
      if (::poll(&ready, 1, kSliceMs) <= 0) continue;
      const auto got = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (got <= 0) return std::nullopt;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first = head.find(' ');
    const auto second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    return head.substr(first + 1, second - first - 1);
  }

  // False once the client has gone or the test ends.
  static bool send_all(const Socket& client, std::string_view data, const std::stop_token& stop) {
    while (!data.empty()) {
      if (stop.stop_requested()) return false;
      pollfd ready{client.get(), POLLOUT, 0};
      const int polled = ::poll(&ready, 1, kSliceMs);
      if (polled < 0 || (ready.revents & (POLLERR | POLLHUP))) return false;
      if (polled == 0) continue;
      const auto sent = ::send(client.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  static void wait_for_close(const Socket& client, const std::stop_token& stop) {
    char buffer[1024];
    while (!stop.stop_requested()) {
      pollfd ready{client.get(), POLLIN, 0};
      if (::poll(&ready, 1, kSliceMs) <= 0) continue;
      if (::recv(client.get(), buffer, sizeof buffer, 0) <= 0) return;
    }
  }

  Mode mode_;
  int status_;
  std::uint16_t port_ = 0;
  Socket listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  // Last, so that it stops and joins before the rest goes.
  std::jthread thread_;
};

TEST(CurlHttpClient, ReturnsTheStatusWithoutTheBody) {
  curl::CurlHttpClient client;
  for (const int status : {200, 204, 302, 404, 500, 503}) {
    SCOPED_TRACE(status);
    TestServer server(Mode::Status, status);
    const auto answer = client.get_status(server.url("/robots.txt"), kAnswerLimit);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, status);
    EXPECT_THAT(server.paths(), ElementsAre("/robots.txt"));
  }
}

TEST(CurlHttpClient, FollowsRedirectsToTheFinalAnswer) {
  curl::CurlHttpClient client;
  TestServer server(Mode::Redirect);
  const auto answer = client.get_status(server.url("/start"), kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 404);
  EXPECT_THAT(server.paths(), ElementsAre("/start", "/missing"));
}

TEST(CurlHttpClient, TakesARedirectWithoutTargetAsTheAnswer) {
  curl::CurlHttpClient client;
  TestServer server(Mode::RedirectNoLocation);
  const auto answer = client.get_status(server.url("/robots.txt"), kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 302);
}

TEST(CurlHttpClient, SkipsInterimHeads) {
  curl::CurlHttpClient client;
  TestServer server(Mode::Interim);
  const auto answer = client.get_status(server.url("/robots.txt"), kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 200);
}

TEST(CurlHttpClient, GivesUpAfterTenRedirects) {
  curl::CurlHttpClient client;
  TestServer server(Mode::RedirectLoop);
  const auto answer = client.get_status(server.url("/loop"), kAnswerLimit);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message, HasSubstr("redirects"));
  EXPECT_THAT(server.paths(), SizeIs(11));
}

TEST(CurlHttpClient, StopsAtTheHeadOfAResponseThatNeverEnds) {
  // Were the body awaited, these would run into the time limit and fail.
  struct Case {
    Mode mode;
    int status;
  };
  curl::CurlHttpClient client;
  for (const auto& c : {Case{Mode::EndlessBody, 200}, Case{Mode::EndlessBody, 503},
                        Case{Mode::HeadThenSilence, 404}, Case{Mode::HeadThenSilence, 200}}) {
    SCOPED_TRACE(c.mode == Mode::EndlessBody ? "endless body" : "head then silence");
    SCOPED_TRACE(c.status);
    TestServer server(c.mode, c.status);
    const auto answer = client.get_status(server.url("/robots.txt"), kHangLimit);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, c.status);
  }
}

TEST(CurlHttpClient, ReportsTheTimeLimit) {
  curl::CurlHttpClient client;
  TestServer server(Mode::NeverAnswer);
  const auto answer = client.get_status(server.url("/robots.txt"), kHangLimit);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message, HasSubstr("timed out"));
  EXPECT_THAT(server.paths(), ElementsAre("/robots.txt"));
}

TEST(CurlHttpClient, ReportsARefusedConnection) {
  std::uint16_t port = 0;
  {
    // Bound but never listening: the port refuses connections until the socket is gone, and
    // nothing else is likely to take it in the moment after.
    const Socket unused = listening_socket(port);
    ASSERT_TRUE(unused);
  }
  curl::CurlHttpClient client;
  const auto answer =
      client.get_status("http://127.0.0.1:" + std::to_string(port) + "/robots.txt", kAnswerLimit);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message, HasSubstr("Failed to connect to 127.0.0.1 port " +
                                                std::to_string(port)));
}

TEST(CurlHttpClient, RefusesSchemesOtherThanHttp) {
  curl::CurlHttpClient client;
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/robots.txt"}) {
    SCOPED_TRACE(url);
    const auto answer = client.get_status(url, kAnswerLimit);
    ASSERT_FALSE(answer.has_value());
    EXPECT_THAT(answer.error().message, Not(IsEmpty()));
  }
}

// The desktop's proxy settings, as a test scripts them.
class ScriptedProxies final : public platform::ProxyLookup {
 public:
  explicit ScriptedProxies(platform::Result<std::vector<std::string>> answer)
      : answer_(std::move(answer)) {}

  platform::Result<std::vector<std::string>> lookup(const std::string& url) override {
    asked_.push_back(url);
    return answer_;
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  platform::Result<std::vector<std::string>> answer_;
  std::vector<std::string> asked_;
};

// The proxy variables libcurl reads, set as a test needs them and put back afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY", "no_proxy", "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string refusing_port() {
  std::uint16_t port = 0;
  // Bound but never listening: the port refuses connections until the socket is gone, and
  // nothing else is likely to take it in the moment after.
  const Socket unused = listening_socket(port);
  return std::to_string(port);
}

// A name nothing but the test's proxy knows: sent direct, the request could not even start.
constexpr const char* kProxiedUrl = "http://only-the-proxy-knows.test/robots.txt";

TEST(CurlHttpClient, GoesThroughTheDesktopsProxy) {
  const ProxyEnvironment environment;
  TestServer proxy(Mode::Status, 204);
  ScriptedProxies desktop(std::vector<std::string>{proxy.url("")});
  curl::CurlHttpClient client(&desktop);
  const auto answer = client.get_status(kProxiedUrl, kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 204);
  EXPECT_THAT(desktop.asked(), ElementsAre(kProxiedUrl));
  // A proxy is sent the whole URL.
  EXPECT_THAT(proxy.paths(), ElementsAre(kProxiedUrl));
}

TEST(CurlHttpClient, TriesTheDesktopsProxiesInOrder) {
  const ProxyEnvironment environment;
  TestServer proxy(Mode::Status, 200);
  ScriptedProxies desktop(std::vector<std::string>{"http://127.0.0.1:" + refusing_port(), proxy.url("")});
  curl::CurlHttpClient client(&desktop);
  const auto answer = client.get_status(kProxiedUrl, kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 200);
  EXPECT_THAT(proxy.paths(), ElementsAre(kProxiedUrl));
}

TEST(CurlHttpClient, GoesDirectWhereTheDesktopSaysSoOrCannotSay) {
  struct Case {
    const char* what;
    platform::Result<std::vector<std::string>> answer;
  };
  const std::vector<Case> cases = {
      {"direct", std::vector<std::string>{"direct://"}},
      {"no usable proxy", std::vector<std::string>{"ftp://127.0.0.1:21"}},
      {"the lookup failed", platform::fail("no resolver")},
  };
  const ProxyEnvironment environment;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer site(Mode::Status, 200);
    ScriptedProxies desktop(c.answer);
    curl::CurlHttpClient client(&desktop);
    const auto answer = client.get_status(site.url("/robots.txt"), kAnswerLimit);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_THAT(site.paths(), ElementsAre("/robots.txt"));
  }
}

TEST(CurlHttpClient, SaysWhyTheDesktopsProxiesCouldNotBeAsked) {
  const ProxyEnvironment environment;
  ScriptedProxies desktop(platform::fail("the settings daemon is gone"));
  curl::CurlHttpClient client(&desktop);
  const auto answer = client.get_status("http://127.0.0.1:" + refusing_port() + "/robots.txt", kAnswerLimit);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error().message, HasSubstr("the settings daemon is gone"));
}

TEST(CurlHttpClient, LeavesTheChoiceToLibcurlWhenTheEnvironmentNamesAProxy) {
  ProxyEnvironment environment;
  TestServer proxy(Mode::Status, 200);
  environment.set("http_proxy", proxy.url(""));
  ScriptedProxies desktop(std::vector<std::string>{"http://127.0.0.1:" + refusing_port()});
  curl::CurlHttpClient client(&desktop);
  const auto answer = client.get_status(kProxiedUrl, kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_THAT(desktop.asked(), IsEmpty());
  EXPECT_THAT(proxy.paths(), ElementsAre(kProxiedUrl));
}

TEST(CurlHttpClient, NoProxyKeepsAHostAwayFromTheDesktopsProxy) {
  ProxyEnvironment environment;
  environment.set("no_proxy", "127.0.0.1");
  TestServer proxy(Mode::Status, 502);
  TestServer site(Mode::Status, 200);
  ScriptedProxies desktop(std::vector<std::string>{proxy.url("")});
  curl::CurlHttpClient client(&desktop);
  const auto answer = client.get_status(site.url("/robots.txt"), kAnswerLimit);
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, 200);
  EXPECT_THAT(site.paths(), ElementsAre("/robots.txt"));
  EXPECT_THAT(proxy.paths(), IsEmpty());
}

TEST(CurlHttpClient, ReportsAProxyThatWantsCredentialsWithoutShowingThem) {
  const ProxyEnvironment environment;
  for (const std::string credentials : {"", "alice:s3cret@"}) {
    SCOPED_TRACE(credentials);
    TestServer proxy(Mode::Status, 407);
    ScriptedProxies desktop(std::vector<std::string>{"http://" + credentials + proxy.url("").substr(7)});
    curl::CurlHttpClient client(&desktop);
    const auto answer = client.get_status(kProxiedUrl, kAnswerLimit);
    ASSERT_FALSE(answer.has_value()) << *answer;
    EXPECT_EQ(answer.error().message, "proxy requires authentication");
    EXPECT_THAT(proxy.paths(), ElementsAre(kProxiedUrl));
  }
}

}  // namespace
}  // namespace tessary
