#include "connect/connect.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "config/names.h"
#include "site/site.h"
#include "platform/builtin_pages.h"
#include "support/log.h"

namespace tessary::connect {
namespace {

log::Logger& logger() { return log::get(log::Target::Connect); }

}  // namespace

Loop::Loop(Timing timing) : timing_(std::move(timing)) {}

Loop::~Loop() { stop(); }

void Loop::stop() {
  std::jthread loop;
  {
    std::lock_guard lock(threads_mutex_);
    stopped_ = true;
    loop = std::move(loop_thread_);
  }
  loop.request_stop();
  // A probe that calls `connect` meanwhile finds the loop stopped and starts nothing.
  probes_.stop();
  // The loop's thread joins as the local goes.
}

std::string Loop::destination(const url::Url& start) {
  std::optional<std::string> pending;
  {
    std::lock_guard lock(pending_mutex_);
    pending = std::exchange(pending_, std::nullopt);
  }
  if (!pending) return start.href();
  const auto resolved = url::Url::parse(*pending, &start);
  return resolved ? resolved->href() : start.href();
}

// Between two failed probes the loop sleeps one retry period, unless `connect` wakes it or the
// shell stops it.
void Loop::wait_for_next_probe(std::stop_token stop) {
  if (timing_.wait) return timing_.wait(timing_.retry_period);
  std::unique_lock lock(wake_mutex_);
  wake_.wait_for(lock, stop, timing_.retry_period, [this] { return woken_; });
  woken_ = false;
}

void Loop::run_loop(platform::App& app, std::stop_token stop) {
  const url::Url start = site::start_url();
  offline_.store(false);
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = false;
  }
  for (;;) {
    const auto outcome = reachable(app.http(), start, timing_.probe_limit);
    if (stop.stop_requested()) return;
    if (outcome) break;
    logger().warn("{} unreachable: {}", start.origin(), outcome.error().message);
    const OfflineCause cause = offline_cause(outcome.error());
    offline_cause_.store(cause);
    offline_.store(true);
    show_offline(app, cause);
    wait_for_next_probe(stop);
    if (stop.stop_requested()) return;
  }
  offline_.store(false);
  const std::string target = destination(start);
  page_load_started();
  // A window that refuses the site has closed or been replaced: the loop's work ends either way.
  if (auto main = app.shell().window(window_labels::kMain)) (void)main->navigate(target);
}

void Loop::reload_probe(platform::App& app, const platform::WindowPtr& main) {
  const auto outcome = reachable(app.http(), site::start_url(), timing_.probe_limit);
  if (outcome) {
    // The next document to start is the reloaded one; routes wait for it to finish.
    set_reload_stage(ReloadStage::Issued);
    // A window that cannot reload has closed meanwhile: nothing is left to wait for.
    if (!main->reload()) set_reload_stage(ReloadStage::None);
    return;
  }
  logger().warn("reload: site unreachable: {}", outcome.error().message);
  // The connect page takes the waiting route and hands it to the loop.
  set_reload_stage(ReloadStage::None);
  if (main->navigate(page_url())) connect(app);
}

void Loop::connect(platform::App& app) {
  if (connecting_.exchange(true)) {
    {
      std::lock_guard lock(wake_mutex_);
      woken_ = true;
    }
    wake_.notify_all();
    return;
  }
  std::lock_guard lock(threads_mutex_);
  if (stopped_) {
    connecting_.store(false);
    return;
  }
  try {
    // The previous loop has ended (its flag fell as its last act); its thread is joined here.
    loop_thread_ = std::jthread([this, &app](std::stop_token stop) {
      try {
        run_loop(app, stop);
      } catch (...) {
        // Only an allocation failure can get here; the flag must still fall so that a later
        // `connect` can start a new loop.
      }
      connecting_.store(false);
    });
  } catch (const std::system_error& error) {
    connecting_.store(false);
    logger().error("could not start the connect loop: {}", error.what());
  }
}

void Loop::defer(std::string path_or_url) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(path_or_url);
}

void Loop::page_load_started() {
  std::lock_guard lock(pending_mutex_);
  loading_ = true;
  if (reload_stage_ == ReloadStage::Issued) reload_stage_ = ReloadStage::None;
}

void Loop::set_reload_stage(ReloadStage stage) {
  std::lock_guard lock(pending_mutex_);
  reload_stage_ = stage;
  loading_ = true;
}

bool Loop::defer_while_loading(Route route) {
  std::lock_guard lock(pending_mutex_);
  if (!loading_) return false;
  waiting_ = std::move(route);
  return true;
}

std::optional<Route> Loop::take_route_for_loaded_page() {
  std::lock_guard lock(pending_mutex_);
  // The page that finished is the one a Reload is replacing: routes wait for the new one.
  if (reload_stage_ != ReloadStage::None) return std::nullopt;
  loading_ = false;
  if (waiting_) return std::exchange(waiting_, std::nullopt);
  if (pending_) return Route{.path = std::exchange(pending_, std::nullopt), .id = std::nullopt};
  return std::nullopt;
}

void Loop::reload(platform::App& app) {
  auto main = app.shell().window(window_labels::kMain);
  if (!main) return;
  if (const auto current = main->url()) {
    const auto shown = url::Url::parse(*current);
    if (shown && shown->scheme() == platform::kBuiltinScheme) {
      connect(app);
      return;
    }
  }
  // From the press on, a route (a link, an app link) waits for the reloaded page: going at once, it
  // would be undone by the reload that follows the probe.
  set_reload_stage(ReloadStage::Probing);
  const auto started = probes_.start([this, &app, main = std::move(main)](std::stop_token stop) {
    if (!stop.stop_requested()) reload_probe(app, main);
  });
  if (!started) logger().error("could not start the reload probe: {}", started.error());
}

void Loop::connect_page_loaded(platform::App& app) {
  if (offline_.load()) show_offline(app, offline_cause_.load());
}

OfflineCause offline_cause(const platform::Error& probe_failure) {
  return probe_failure.kind == platform::ErrorKind::Server ? OfflineCause::ServerTrouble : OfflineCause::NoAnswer;
}

std::string offline_script(OfflineCause cause) {
  return cause == OfflineCause::ServerTrouble ? "window.__connect && window.__connect.offline(\"server\")"
                                              : "window.__connect && window.__connect.offline()";
}

void show_offline(platform::App& app, OfflineCause cause) {
  // Not shown when the connect page is still on its way: it asks for the panel itself once
  // loaded (connect_page_loaded), so a failed call loses nothing.
  if (auto main = app.shell().window(window_labels::kMain)) (void)main->eval(offline_script(cause));
}

std::string page_url() { return std::string(platform::kBuiltinOrigin) + "/connect.html"; }

}  // namespace tessary::connect
