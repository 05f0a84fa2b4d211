// Many threads calling connect at once: one loop at a time, and the loop still ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "site/site.h"

namespace tessary {
namespace {

using test::wait_until;

using namespace std::chrono_literals;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 200;
// The site stays down for this many probes, then answers.
constexpr int kDownProbes = 40;

// Counts the probes in flight at once; a second loop would show up as two.
class CountingHttp final : public platform::HttpClient {
 public:
  platform::Result<long> get_status(const std::string&, std::chrono::milliseconds) override {
    const int in_flight = ++in_flight_;
    int seen = max_in_flight_.load();
    while (in_flight > seen && !max_in_flight_.compare_exchange_weak(seen, in_flight)) {
    }
    // Stands for the network's latency: it keeps a probe in flight long enough for an
    // overlapping one to be caught.
    std::this_thread::sleep_for(100us);
    const int number = ++probes_;
    --in_flight_;
    if (number <= kDownProbes) return platform::fail("Connection refused");
    ++answered_;
    return 200;
  }

  int max_in_flight() const { return max_in_flight_.load(); }
  int probes() const { return probes_.load(); }
  int answered() const { return answered_.load(); }

 private:
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<int> probes_{0};
  std::atomic<int> answered_{0};
};

// The fake backend with the counting HTTP client in place of the scripted one.
class CountingApp final : public platform::App {
 public:
  platform::WindowShell& shell() override { return inner_.shell(); }
  platform::HttpClient& http() override { return http_; }
  platform::Notifications& notifications() override { return inner_.notifications(); }
  platform::TaskPool& pool() override { return inner_.pool(); }
  platform::UrlOpener& url_opener() override { return inner_.url_opener(); }
  platform::Dialogs& dialogs() override { return inner_.dialogs(); }
  platform::UpdaterService& updater() override { return inner_.updater(); }
  platform::Screen& screen() override { return inner_.screen(); }
  platform::GlobalShortcuts& shortcuts() override { return inner_.shortcuts(); }
  platform::Badge& badge() override { return inner_.badge(); }
  platform::Menus& menus() override { return inner_.menus(); }
  platform::LoginItem& login_item() override { return inner_.login_item(); }
  platform::StatusIcon& status_icon() override { return inner_.status_icon(); }
  platform::Downloads& downloads() override { return inner_.downloads(); }
  platform::PreferencesWindow& preferences() override { return inner_.preferences(); }
  platform::Spelling& spelling() override { return inner_.spelling(); }
  const std::vector<std::string>& arguments() const override { return inner_.arguments(); }
  std::vector<std::string> launch_uris() const override { return inner_.launch_uris(); }
  void restart() override { inner_.restart(); }
  void quit() override { inner_.quit(); }

  fake::FakeShell& fake_shell() { return inner_.fake_shell(); }
  CountingHttp& counting_http() { return http_; }

 private:
  fake::FakeApp inner_;
  CountingHttp http_;
};

TEST(ConnectStress, ConcurrentCallsRunOneLoopAtATime) {
  CountingApp app;
  connect::Loop loop;
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = connect::page_url()}));
  auto main = app.fake_shell().fake("main");

  {
    std::atomic<bool> go{false};
    std::vector<std::jthread> callers;
    for (int i = 0; i < kThreads; ++i) {
      callers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int call = 0; call < kCallsPerThread; ++call) loop.connect(app);
      });
    }
    go.store(true);
  }

  // The callers may be done before the site came back; a wake reaches only a waiting loop, so
  // keep waking until the site has answered and the loop is gone. The last wake may start a new
  // loop after the old one ended: that one answers at once and ends too.
  const bool ended = wait_until(
      [&] {
        if (loop.connecting()) loop.connect(app);
        return app.counting_http().answered() > 0 && !loop.connecting();
      },
      30s);
  ASSERT_TRUE(ended) << "probes so far: " << app.counting_http().probes();

  EXPECT_EQ(app.counting_http().max_in_flight(), 1);
  EXPECT_GT(app.counting_http().probes(), kDownProbes);
  // Every loop ends on exactly one answered probe, and every end opens the site once.
  const auto calls = main->calls();
  const auto navigations = std::ranges::count(calls, "navigate:" + site::start_url().href());
  EXPECT_EQ(navigations, app.counting_http().answered());
  EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& call) {
              return call.starts_with("navigate:");
            }),
            navigations);
}

}  // namespace
}  // namespace tessary
