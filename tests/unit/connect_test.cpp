// The connect module on the fake backend: the probe's decision, the loop, defer and reload.
#include "connect/connect.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "site/site.h"
#include "platform/builtin_pages.h"
#include "support/log.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::Record;
using test::wait_until;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr auto kDeadline = 5s;
constexpr const char* kOfflineCall = "eval:window.__connect && window.__connect.offline()";
// The panel for a server that answers with an error (502 and the like).
constexpr const char* kTroubleCall = "eval:window.__connect && window.__connect.offline(\"server\")";
constexpr const char* kOverride = "http://127.0.0.1:8123/app?x=1";

bool loop_ended(const connect::Loop& loop) {
  return wait_until([&] { return !loop.connecting(); });
}

// A wake reaches only a loop that is waiting, not one that is still probing or logging, so keep
// nudging until the loop has made its next probe.
bool nudge_until_probe(fake::FakeApp& app, std::size_t seen, const std::function<void()>& nudge) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  do {
    nudge();
    if (app.fake_http().wait_for_requests(seen + 1, 20ms)) return true;
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool wake_until_probe(fake::FakeApp& app, connect::Loop& loop, std::size_t seen) {
  return nudge_until_probe(app, seen, [&] { loop.connect(app); });
}

Record warning(std::string text) {
  return {spdlog::level::warn, "tessary_desktop_lib::connect", std::move(text)};
}

// The connect target's records, while it lives.
class LogCapture : public test::LogCapture {
 public:
  LogCapture() : test::LogCapture(log::Target::Connect) {}
};

class ConnectLoop : public ::testing::Test {
 protected:
  std::shared_ptr<fake::FakeWindow> make_main(std::string url = connect::page_url()) {
    auto created = app_.fake_shell().create_window({.label = "main", .url = std::move(url)});
    EXPECT_TRUE(created.has_value());
    return app_.fake_shell().fake("main");
  }

  std::vector<Record> logged() { return log_.records(); }

  // The reload probe holds a handle to the main window until its thread ends; once only the
  // shell and the test hold it, the probe has made every decision it will make.
  static bool reload_probe_ended(const std::shared_ptr<fake::FakeWindow>& main) {
    return wait_until([&] { return main.use_count() <= 2; });
  }

  // Declared in this order so that the loop's threads end before the app and the capture go.
  LogCapture log_;
  fake::FakeApp app_;
  connect::Loop loop_;
};

// The probe --------------------------------------------------------------------------------------

class RecordingHttp final : public platform::HttpClient {
 public:
  explicit RecordingHttp(platform::Result<long> answer) : answer_(std::move(answer)) {}
  platform::Result<long> get_status(const std::string& url,
                                    std::chrono::milliseconds limit) override {
    urls.push_back(url);
    limits.push_back(limit);
    return answer_;
  }
  std::vector<std::string> urls;
  std::vector<std::chrono::milliseconds> limits;

 private:
  platform::Result<long> answer_;
};

TEST(ConnectReachable, DecidesByTheAnswer) {
  struct Case {
    platform::Result<long> answer;
    std::optional<std::string> reason;  // nothing: reachable
    connect::OfflineCause cause = connect::OfflineCause::ServerTrouble;
  };
  const std::vector<Case> cases = {
      {200, std::nullopt},
      {302, std::nullopt},
      {399, std::nullopt},
      {404, std::nullopt},
      {499, std::nullopt},
      {500, "answered 500"},
      {502, "answered 502"},
      {503, "answered 503"},
      {platform::fail(platform::ErrorKind::Network, "Could not resolve host: tessary.invalid"),
       "Could not resolve host: tessary.invalid", connect::OfflineCause::NoAnswer},
      {platform::fail("Failed to connect to 127.0.0.1 port 8123: Connection refused"),
       "Failed to connect to 127.0.0.1 port 8123: Connection refused", connect::OfflineCause::NoAnswer},
  };
  const auto start = site::default_start_url();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? std::to_string(*c.answer) : c.answer.error().message);
    RecordingHttp http(c.answer);
    const auto outcome = connect::reachable(http, start, 8s);
    if (c.reason) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().message, *c.reason);
      EXPECT_EQ(connect::offline_cause(outcome.error()), c.cause);
    } else {
      EXPECT_TRUE(outcome.has_value());
    }
    EXPECT_THAT(http.limits, ElementsAre(std::chrono::milliseconds(8000)));
  }
}

TEST(ConnectReachable, ProbesRobotsTxtOnTheOrigin) {
  struct Case {
    std::string url;
    std::string probe;
  };
  const std::vector<Case> cases = {
      {site::default_start_url().href(), site::default_start_url().origin() + "/robots.txt"},
      {kOverride, "http://127.0.0.1:8123/robots.txt"},
      {"https://example.test:443/chat/deep/?q=1#top", "https://example.test/robots.txt"},
      {"http://localhost:9000", "http://localhost:9000/robots.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = url::Url::parse(c.url);
    ASSERT_TRUE(url.has_value());
    RecordingHttp http(200);
    ASSERT_TRUE(connect::reachable(http, *url, 8s).has_value());
    EXPECT_THAT(http.urls, ElementsAre(c.probe));
  }
}

TEST(ConnectReachable, AnotherSchemeFailsWithoutARequest) {
  for (const char* start : {"javascript:alert(1)", "file:///etc/passwd", "ftp://127.0.0.1/chat", "data:text/html,hi",
                            "tessary://chat/thread/1"}) {
    SCOPED_TRACE(start);
    const auto url = url::Url::parse(start);
    ASSERT_TRUE(url.has_value());
    RecordingHttp http(200);
    const auto outcome = connect::reachable(http, *url, 8s);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, "not an http or https address");
    EXPECT_EQ(outcome.error().kind, platform::ErrorKind::Invalid);
    EXPECT_THAT(http.urls, IsEmpty());
  }
}

TEST(ConnectPage, IsTheBuiltinConnectPage) {
  const auto page = url::Url::parse(connect::page_url());
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->scheme(), platform::kBuiltinScheme);
  EXPECT_TRUE(page->href().starts_with(platform::kBuiltinOrigin)) << page->href();
  EXPECT_EQ(page->pathname(), "/connect.html");
}

// show_offline -----------------------------------------------------------------------------------

TEST_F(ConnectLoop, ShowOfflineRunsThePageFunctionInMain) {
  auto main = make_main();
  connect::show_offline(app_);
  EXPECT_THAT(main->calls(), ElementsAre(kOfflineCall));

  main->fail("eval");
  connect::show_offline(app_);
  EXPECT_THAT(main->calls(), ElementsAre(kOfflineCall, kOfflineCall));
  EXPECT_THAT(logged(), IsEmpty());

  main->clear_calls();
  connect::show_offline(app_, connect::OfflineCause::ServerTrouble);
  EXPECT_THAT(main->calls(), ElementsAre(kTroubleCall));
}

TEST_F(ConnectLoop, ShowOfflineWithoutMainDoesNothing) {
  auto quick = app_.fake_shell().create_window({.label = "quick", .url = "tessary-shell://app/quick.html"});
  ASSERT_TRUE(quick.has_value());
  connect::show_offline(app_);
  EXPECT_THAT(app_.fake_shell().fake("quick")->calls(), IsEmpty());
}

// The loop ---------------------------------------------------------------------------------------

TEST_F(ConnectLoop, OpensTheStartUrlAtOnceWhenTheSiteAnswers) {
  // A 404 for "/robots.txt" still proves the server is up.
  EnvOverride env(kOverride);
  auto main = make_main();
  app_.fake_http().script({404});

  loop_.connect(app_);
  ASSERT_TRUE(loop_ended(loop_));

  EXPECT_THAT(main->calls(), ElementsAre(std::string("navigate:") + kOverride));
  EXPECT_THAT(app_.fake_http().requests(), ElementsAre("http://127.0.0.1:8123/robots.txt"));
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ConnectLoop, ShowsOfflineWhileDownAndOpensTheSiteAfterAWake) {
  struct Case {
    std::optional<std::string> override_url;
    platform::Result<long> down;
    std::string line;
    const char* panel;  // the offline panel's call: no answer, or a server in trouble
  };
  const std::string default_origin = site::default_start_url().origin();
  const std::vector<Case> cases = {
      {std::nullopt, 502, default_origin + " unreachable: answered 502", kTroubleCall},
      {kOverride, platform::fail("Failed to connect to 127.0.0.1 port 8123: Connection refused"),
       "http://127.0.0.1:8123 unreachable: Failed to connect to 127.0.0.1 port 8123: Connection refused",
       kOfflineCall},
      {"https://example.test:443/chat?q=secret", 503, "https://example.test unreachable: answered 503", kTroubleCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EnvOverride env(c.override_url);
    LogCapture log;
    fake::FakeApp app;
    connect::Loop loop;
    ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = connect::page_url()}));
    auto main = app.fake_shell().fake("main");
    app.fake_http().script({c.down});
    const std::string start = site::start_url().href();

    loop.connect(app);
    ASSERT_TRUE(main->wait_for_call(c.panel, kDeadline));
    EXPECT_TRUE(loop.connecting());
    EXPECT_THAT(main->calls(), Each(std::string(c.panel)));
    ASSERT_THAT(log.records(), Not(IsEmpty()));
    EXPECT_THAT(log.records(), Each(warning(c.line)));

    const auto probes = app.fake_http().requests().size();
    app.fake_http().script({200});
    ASSERT_TRUE(wake_until_probe(app, loop, probes));
    ASSERT_TRUE(loop_ended(loop));

    const auto calls = main->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "navigate:" + start);
    EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& call) {
                return call.starts_with("navigate:");
              }),
              1);
    const std::string probe = url::Url::parse("/robots.txt", start)->href();
    EXPECT_THAT(app.fake_http().requests(), Each(probe));
    // Nothing is logged for the success, and no query reaches the log.
    EXPECT_THAT(log.records(), Each(warning(c.line)));
  }
}

TEST_F(ConnectLoop, OpensTheDeferredRouteInsteadOfTheStartUrl) {
  struct Case {
    std::string name;
    std::vector<std::string> deferred;
    bool before_loop;  // deferred while no loop runs: waits for the next loop
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"the latest of two paths", {"/chat?q=first", "/inbox/7?q=hello+world"}, false,
       "http://127.0.0.1:8123/inbox/7?q=hello+world"},
      {"an absolute URL", {"https://other.example/path?a=1"}, false, "https://other.example/path?a=1"},
      {"an unresolvable value", {"http://[::1"}, false, kOverride},
      {"a value deferred before the loop", {"/later"}, true, "http://127.0.0.1:8123/later"},
  };
  EnvOverride env(kOverride);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    connect::Loop loop;
    ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = connect::page_url()}));
    auto main = app.fake_shell().fake("main");

    if (c.before_loop) {
      for (const auto& value : c.deferred) loop.defer(value);
      loop.connect(app);
    } else {
      app.fake_http().script({502});
      loop.connect(app);
      ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));
      for (const auto& value : c.deferred) loop.defer(value);
      app.fake_http().script({200});
      ASSERT_TRUE(wake_until_probe(app, loop, app.fake_http().requests().size()));
    }
    ASSERT_TRUE(loop_ended(loop));
    ASSERT_FALSE(main->calls().empty());
    EXPECT_EQ(main->calls().back(), "navigate:" + c.opened);
  }
}

TEST_F(ConnectLoop, WithoutMainTheLoopStillProbesAndConsumesTheDeferredRoute) {
  EnvOverride env(kOverride);
  loop_.defer("/dropped");
  app_.fake_http().script({502});

  loop_.connect(app_);
  ASSERT_TRUE(app_.fake_http().wait_for_requests(1, kDeadline));
  app_.fake_http().script({200});
  ASSERT_TRUE(wake_until_probe(app_, loop_, 1));
  ASSERT_TRUE(loop_ended(loop_));
  EXPECT_TRUE(app_.fake_shell().windows().empty());
  EXPECT_THAT(logged(), Each(warning("http://127.0.0.1:8123 unreachable: answered 502")));

  // The deferred route went with that loop: the next one opens the start URL.
  auto main = make_main();
  loop_.connect(app_);
  ASSERT_TRUE(loop_ended(loop_));
  EXPECT_THAT(main->calls(), ElementsAre(std::string("navigate:") + kOverride));
}

TEST_F(ConnectLoop, ARefusedNavigationStillEndsTheLoop) {
  auto main = make_main();
  main->fail("navigate");

  loop_.connect(app_);
  ASSERT_TRUE(loop_ended(loop_));
  EXPECT_THAT(main->calls(), ElementsAre("navigate:" + site::start_url().href()));
  EXPECT_THAT(logged(), IsEmpty());

  // The flag fell, so the next call starts a new loop.
  loop_.connect(app_);
  ASSERT_TRUE(app_.fake_http().wait_for_requests(2, kDeadline));
  ASSERT_TRUE(loop_ended(loop_));
}

TEST_F(ConnectLoop, ASecondCallWakesTheRunningLoopInsteadOfStartingAnother) {
  auto main = make_main();
  app_.fake_http().script({502});
  loop_.connect(app_);
  ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));

  // Each wake makes the one loop probe again; the site stays down, so it keeps going.
  for (std::size_t probes = 1; probes < 4; ++probes) {
    const auto seen = app_.fake_http().requests().size();
    ASSERT_TRUE(wake_until_probe(app_, loop_, seen));
    EXPECT_TRUE(loop_.connecting());
  }
  app_.fake_http().script({200});
  ASSERT_TRUE(wake_until_probe(app_, loop_, app_.fake_http().requests().size()));
  ASSERT_TRUE(loop_ended(loop_));
  const auto calls = main->calls();
  EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& call) {
              return call.starts_with("navigate:");
            }),
            1);
}

// Reload -----------------------------------------------------------------------------------------

TEST_F(ConnectLoop, ReloadWithoutMainDoesNothing) {
  loop_.reload(app_);
  EXPECT_FALSE(loop_.connecting());
  EXPECT_THAT(app_.fake_http().requests(), IsEmpty());
}

TEST_F(ConnectLoop, ReloadOnTheConnectPageStartsOrWakesTheLoop) {
  auto main = make_main();
  app_.fake_http().script({502});

  loop_.reload(app_);
  ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));
  EXPECT_TRUE(loop_.connecting());

  app_.fake_http().script({200});
  ASSERT_TRUE(nudge_until_probe(app_, app_.fake_http().requests().size(),
                                [&] { loop_.reload(app_); }));
  ASSERT_TRUE(loop_ended(loop_));

  // The page was never left for another copy of itself, and the loop's wake is not logged.
  EXPECT_EQ(main->calls().back(), "navigate:" + site::start_url().href());
  EXPECT_THAT(main->calls(), Not(::testing::Contains("navigate:" + connect::page_url())));
  EXPECT_THAT(logged(), Each(warning(site::default_start_url().origin() + " unreachable: answered 502")));
}

TEST_F(ConnectLoop, ReloadWithTheSiteUpReloadsThePage) {
  // An unreadable URL counts as the site being shown.
  EnvOverride env(kOverride);
  const std::vector<std::optional<std::string>> shown = {"http://127.0.0.1:8123/chat?room=1",
                                                         std::nullopt};
  auto main = make_main();
  for (const auto& url : shown) {
    SCOPED_TRACE(url.value_or("(no URL)"));
    main->clear_calls();
    main->set_url(url);
    const auto before = app_.fake_http().requests().size();

    loop_.reload(app_);
    ASSERT_TRUE(main->wait_for_call("reload", kDeadline));
    ASSERT_TRUE(reload_probe_ended(main));

    EXPECT_THAT(main->calls(), ElementsAre("reload"));
    EXPECT_FALSE(loop_.connecting());
    const auto requests = app_.fake_http().requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back(), "http://127.0.0.1:8123/robots.txt");
  }
  EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ConnectLoop, ARouteDuringTheReloadProbeWaitsForTheReloadedPage) {
  auto main = make_main(site::start_url().href());
  // The site's page has loaded: routes go at once.
  ASSERT_FALSE(loop_.take_route_for_loaded_page());
  ASSERT_FALSE(loop_.defer_while_loading({.path = "/chat/early"}));
  app_.fake_http().block_until_released();

  loop_.reload(app_);
  // The probe is on the network; a link opened now must not go to the page the reload replaces.
  EXPECT_TRUE(loop_.defer_while_loading({.path = "/chat/thread/2"}));
  // The page the press interrupted finishes while the probe is out, and again once the reload
  // has been asked for: it is being replaced and takes nothing.
  EXPECT_FALSE(loop_.take_route_for_loaded_page());
  app_.fake_http().release();
  ASSERT_TRUE(main->wait_for_call("reload", kDeadline));
  ASSERT_TRUE(reload_probe_ended(main));
  EXPECT_FALSE(loop_.take_route_for_loaded_page());
  EXPECT_TRUE(loop_.defer_while_loading({.path = "/chat/thread/3"}));

  // The reloaded page starts, then finishes: the latest route goes to it, once.
  loop_.page_load_started();
  const auto waiting = loop_.take_route_for_loaded_page();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->path, "/chat/thread/3");
  EXPECT_FALSE(loop_.take_route_for_loaded_page());
}

TEST_F(ConnectLoop, ARouteDuringAFailedReloadProbeGoesToTheConnectPage) {
  auto main = make_main(site::start_url().href());
  app_.fake_http().script({502});
  app_.fake_http().block_until_released();
  loop_.reload(app_);
  EXPECT_TRUE(loop_.defer_while_loading({.path = "/chat/thread/4"}));
  app_.fake_http().release();
  ASSERT_TRUE(main->wait_for_call("navigate:" + connect::page_url(), kDeadline));
  ASSERT_TRUE(reload_probe_ended(main));
  // The connect page finishes: the route is handed over (the window hands it to the loop).
  const auto waiting = loop_.take_route_for_loaded_page();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->path, "/chat/thread/4");
  loop_.stop();
}

TEST_F(ConnectLoop, ReloadWithTheSiteDownPutsTheConnectPageBack) {
  auto main = make_main(site::start_url().href());
  app_.fake_http().script({502});

  loop_.reload(app_);
  // The reload probe, then the probe of the loop it started.
  ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));
  ASSERT_TRUE(loop_.connecting());
  EXPECT_THAT(main->calls(), ElementsAre("navigate:" + connect::page_url(), kTroubleCall));
  EXPECT_EQ(app_.fake_http().requests().size(), 2u);
  const auto records = logged();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], warning("reload: site unreachable: answered 502"));
  EXPECT_EQ(records[1], warning(site::default_start_url().origin() + " unreachable: answered 502"));

  app_.fake_http().script({200});
  ASSERT_TRUE(wake_until_probe(app_, loop_, app_.fake_http().requests().size()));
  ASSERT_TRUE(loop_ended(loop_));
  EXPECT_EQ(main->calls().back(), "navigate:" + site::start_url().href());
}

TEST_F(ConnectLoop, ReloadWhoseNavigationIsRefusedStartsNoLoop) {
  auto main = make_main(site::start_url().href());
  main->fail("navigate");
  app_.fake_http().script({platform::fail("Operation timed out after 8000 milliseconds")});

  loop_.reload(app_);
  ASSERT_TRUE(main->wait_for_call("navigate:", kDeadline));
  ASSERT_TRUE(reload_probe_ended(main));

  EXPECT_FALSE(loop_.connecting());
  EXPECT_EQ(app_.fake_http().requests().size(), 1u);
  EXPECT_THAT(main->calls(), ElementsAre("navigate:" + connect::page_url()));
  EXPECT_THAT(logged(),
              ElementsAre(warning("reload: site unreachable: Operation timed out after 8000 milliseconds")));
}

}  // namespace
// The first probe can fail before the connect page's script has run; the page asks again once
// it has loaded, and only while the site is still down.
TEST_F(ConnectLoop, AConnectPageThatLoadsAfterAFailedProbeShowsOffline) {
  auto main = make_main();
  app_.fake_http().script({502});
  loop_.connect(app_);
  ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));

  main->clear_calls();
  loop_.connect_page_loaded(app_);
  EXPECT_THAT(main->calls(), ElementsAre(kTroubleCall));

  const auto probes = app_.fake_http().requests().size();
  app_.fake_http().script({200});
  ASSERT_TRUE(wake_until_probe(app_, loop_, probes));
  ASSERT_TRUE(loop_ended(loop_));
  main->clear_calls();
  loop_.connect_page_loaded(app_);
  EXPECT_THAT(main->calls(), IsEmpty());
}

// The real cadence, on an injected wait: one probe at once, then after every failed probe (once
// it has ended and the offline panel was asked for) one wait of the 10-second period.
TEST_F(ConnectLoop, WaitsOneRetryPeriodAfterEachFailedProbe) {
  struct Wait {
    std::chrono::milliseconds period;
    std::size_t probes_before;
    std::size_t offline_calls_before;
  };
  std::mutex mutex;
  std::vector<Wait> waits;
  auto main = make_main();
  connect::Timing timing;
  EXPECT_EQ(timing.retry_period, 10s);
  EXPECT_EQ(timing.probe_limit, 8s);
  timing.wait = [&](std::chrono::milliseconds period) {
    const auto calls = main->calls();
    std::lock_guard lock(mutex);
    waits.push_back({period, app_.fake_http().requests().size(),
                     static_cast<std::size_t>(std::ranges::count_if(calls, [](const std::string& call) {
                       return call == kOfflineCall || call == kTroubleCall;
                     }))});
  };
  connect::Loop loop(timing);

  app_.fake_http().script({502, platform::fail("Connection refused"), 200});
  loop.connect(app_);
  ASSERT_TRUE(loop_ended(loop));

  std::lock_guard lock(mutex);
  ASSERT_EQ(waits.size(), 2u);
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waits[i].period, 10s);
    EXPECT_EQ(waits[i].probes_before, i + 1);
    EXPECT_EQ(waits[i].offline_calls_before, i + 1);
  }
  EXPECT_EQ(app_.fake_http().requests().size(), 3u);
}

// The shell's exit: a loop in its 10-second wait ends at once, Reload probes too, and nothing
// starts afterwards.
TEST_F(ConnectLoop, StopEndsTheWaitingLoopAndStartsNothingAfterwards) {
  auto main = make_main();
  app_.fake_http().script({502});
  loop_.connect(app_);
  ASSERT_TRUE(main->wait_for_call(kTroubleCall, kDeadline));
  ASSERT_TRUE(loop_.connecting());

  loop_.stop();  // joins: returns only once the loop's thread has ended
  EXPECT_FALSE(loop_.connecting());
  const auto probes = app_.fake_http().requests().size();
  EXPECT_EQ(probes, 1u);

  loop_.connect(app_);
  loop_.reload(app_);
  EXPECT_FALSE(loop_.connecting());
  EXPECT_EQ(app_.fake_http().requests().size(), probes);
  EXPECT_THAT(main->calls(), Each(kTroubleCall));
}

}  // namespace tessary
