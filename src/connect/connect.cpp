#include "connect/connect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "site/site.h"
#include "platform/builtin_pages.h"
#include "support/log.h"

namespace tessary::connect {
namespace {

constexpr const char* kMainWindow = "main";
constexpr const char* kOfflineScript = "window.__connect && window.__connect.offline()";

// True while a connect loop thread exists; the only guard against a second loop.
std::atomic<bool> CONNECTING{false};

// True from a failed probe until the next loop starts or the site answers: the connect page is
// due to show its offline panel. A page that loads after the failure (the first probe can fail
// before the connect page's script has run) asks for it again.
std::atomic<bool> OFFLINE{false};

// Lets `connect` cut the loop's wait short. The loop holds the mutex only around its wait.
struct Wake {
  std::mutex mutex;
  std::condition_variable condition;
};
Wake WAKE;

// The route to open instead of the start URL once the site answers, or once the site's page has
// loaded; only the latest one. `loading`: the main window's top document has not finished loading.
struct Pending {
  std::mutex mutex;
  std::optional<std::string> value;
  std::optional<Route> waiting;
  bool loading = false;
};
Pending PENDING;

// Set once by a test driver before the first loop; the shipped shell keeps the defaults.
struct TimingSetting {
  std::mutex mutex;
  Timing value;
};
TimingSetting TIMING;

log::Logger& logger() { return log::get(log::Target::Connect); }

std::optional<std::string> take_pending() {
  std::lock_guard lock(PENDING.mutex);
  return std::exchange(PENDING.value, std::nullopt);
}

// The deferred route resolved against the start URL, or the start URL itself.
std::string destination(const url::Url& start) {
  const auto pending = take_pending();
  if (!pending) return start.href();
  const auto resolved = url::Url::parse(*pending, &start);
  return resolved ? resolved->href() : start.href();
}

// Between two failed probes the loop sleeps one retry period, unless `connect` wakes it.
void wait_for_next_probe(const Timing& timing) {
  std::unique_lock lock(WAKE.mutex);
  if (timing.wait)
    timing.wait(WAKE.condition, lock, timing.retry_period);
  else
    WAKE.condition.wait_for(lock, timing.retry_period);
}

void run_loop(platform::App& app) {
  const url::Url start = site::start_url();
  const Timing timing = connect::timing();
  OFFLINE.store(false);
  for (;;) {
    const auto outcome = reachable(app.http(), start);
    if (outcome) break;
    logger().warn("{} unreachable: {}", start.origin(), outcome.error());
    OFFLINE.store(true);
    show_offline(app);
    wait_for_next_probe(timing);
  }
  OFFLINE.store(false);
  const std::string target = destination(start);
  page_load_started();
  if (auto main = app.shell().window(kMainWindow)) (void)main->navigate(target);
}

void connect_loop(platform::App& app) {
  try {
    run_loop(app);
  } catch (...) {
    // Only an allocation failure can get here; the flag must still fall so that a later
    // `connect` can start a new loop.
  }
  // The last act, once every local of the loop is gone.
  CONNECTING.store(false);
}

void reload_probe(platform::App& app, const platform::WindowPtr& main) {
  const auto outcome = reachable(app.http(), site::start_url());
  if (outcome) {
    page_load_started();
    (void)main->reload();
    return;
  }
  logger().warn("reload: site unreachable: {}", outcome.error());
  if (main->navigate(page_url())) connect(app);
}

}  // namespace

void set_timing(Timing timing) {
  std::lock_guard lock(TIMING.mutex);
  TIMING.value = std::move(timing);
}

Timing timing() {
  std::lock_guard lock(TIMING.mutex);
  return TIMING.value;
}

void connect(platform::App& app) {
  if (CONNECTING.exchange(true)) {
    // Taking the mutex once makes sure a loop that was about to wait is waiting now.
    { std::lock_guard lock(WAKE.mutex); }
    WAKE.condition.notify_all();
    return;
  }
  try {
    std::thread(connect_loop, std::ref(app)).detach();
  } catch (const std::system_error&) {
    CONNECTING.store(false);
  }
}

void defer(std::string path_or_url) {
  std::lock_guard lock(PENDING.mutex);
  PENDING.value = std::move(path_or_url);
}

void page_load_started() {
  std::lock_guard lock(PENDING.mutex);
  PENDING.loading = true;
}

bool defer_while_loading(Route route) {
  std::lock_guard lock(PENDING.mutex);
  if (!PENDING.loading) return false;
  PENDING.waiting = std::move(route);
  return true;
}

std::optional<Route> take_route_for_loaded_page() {
  std::lock_guard lock(PENDING.mutex);
  PENDING.loading = false;
  if (PENDING.waiting) return std::exchange(PENDING.waiting, std::nullopt);
  if (PENDING.value) return Route{.path = std::exchange(PENDING.value, std::nullopt), .id = std::nullopt};
  return std::nullopt;
}

void reload(platform::App& app) {
  auto main = app.shell().window(kMainWindow);
  if (!main) return;
  if (const auto current = main->url()) {
    const auto shown = url::Url::parse(*current);
    if (shown && shown->scheme() == platform::kBuiltinScheme) {
      connect(app);
      return;
    }
  }
  try {
    std::thread([&app, main = std::move(main)] {
      try {
        reload_probe(app, main);
      } catch (...) {
        // Same as the loop: nothing may escape a detached thread.
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

void show_offline(platform::App& app) {
  if (auto main = app.shell().window(kMainWindow)) (void)main->eval(kOfflineScript);
}

void connect_page_loaded(platform::App& app) {
  if (OFFLINE.load()) show_offline(app);
}

std::string page_url() { return std::string(platform::kBuiltinOrigin) + "/connect.html"; }

bool connecting() { return CONNECTING.load(); }

}  // namespace tessary::connect
