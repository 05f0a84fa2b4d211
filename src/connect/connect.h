#pragma once
// The connect loop: keeps the main window on the built-in connect page until the site answers a
// probe, shows the page's offline panel while it does not, and guards the menu's Reload.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/app.h"
#include "platform/http_client.h"
#include "support/url.h"
#include "support/workers.h"

namespace tessary::connect {

// How long the loop waits between probes and how long one probe may take. The shipped shell
// runs with the defaults; test drivers pass shorter ones so that tests need not wait out real
// 10-second periods.
struct Timing {
  std::chrono::milliseconds retry_period = std::chrono::seconds(10);
  std::chrono::milliseconds probe_limit = std::chrono::seconds(8);
  // Replaces the loop's wait of one retry period between two probes (the real one ends early on
  // a wake or a stop). Empty: the real wait.
  std::function<void(std::chrono::milliseconds period)> wait;
};

// Why the site did not answer, as the offline panel tells the user: no answer at all (the
// connection, the network), or an answer with a server error (the site is up and in trouble).
enum class OfflineCause { NoAnswer, ServerTrouble };

// A route into the site: a site path and an identifier for the site's own router.
struct Route {
  std::optional<std::string> path;
  std::optional<std::string> id;
};

// One per running shell. Its threads (the loop, the Reload probes) end when `stop` is called or
// the loop is destroyed, whichever comes first; both join them.
class Loop {
 public:
  explicit Loop(Timing timing = {});
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Ensures that a connect loop runs: starts one on a thread of its own, or wakes the waiting
  // one so that it probes at once. Never blocks on the network; any thread.
  void connect(platform::App& app);

  // Keeps a site path (or an absolute URL) for the loop to open instead of the start URL once
  // the site answers. Only the latest value is kept.
  void defer(std::string path_or_url);

  // The main window's top document started loading: until a page of the site has finished
  // loading, routes wait (`defer_while_loading`) instead of going to a document that is not
  // there yet.
  void page_load_started();

  // Keeps the route for the page being loaded when the main window's document is still loading;
  // false, keeping nothing, when none is. Only the latest route is kept.
  bool defer_while_loading(Route route);

  // A page of the site finished loading in the main window: the route that waited for it, or a
  // deferred path that no connect loop took, if any.
  std::optional<Route> take_route_for_loaded_page();

  // The menu's Reload for the main window: probes the site first, and puts the connect page
  // back (with a new loop) when it does not answer.
  void reload(platform::App& app);

  // The connect page in "main" has finished loading: it shows the offline panel at once when
  // the last probe failed, even if that probe's request came before the page could take it.
  void connect_page_loaded(platform::App& app);

  // Whether a connect loop thread runs.
  bool connecting() const { return connecting_.load(); }

  // Ends every thread of the loop and waits for them; later calls start nothing. The network
  // request in flight is the HTTP client's to end (the shell cancels its requests at exit).
  void stop();

 private:
  void run_loop(platform::App& app, std::stop_token stop);
  void wait_for_next_probe(std::stop_token stop);
  std::string destination(const url::Url& start);
  void reload_probe(platform::App& app, const platform::WindowPtr& main);

  const Timing timing_;
  // True while a loop thread runs; the only guard against a second loop.
  std::atomic<bool> connecting_{false};
  // True from a failed probe until the next loop starts or the site answers: the connect page is
  // due to show its offline panel. A page that loads after the failure (the first probe can fail
  // before the connect page's script has run) asks for it again.
  std::atomic<bool> offline_{false};
  std::atomic<OfflineCause> offline_cause_{OfflineCause::NoAnswer};

  // Lets `connect` cut the loop's wait short. The loop holds the mutex only around its wait.
  std::mutex wake_mutex_;
  std::condition_variable_any wake_;
  bool woken_ = false;

  // The route to open instead of the start URL once the site answers, or once the site's page
  // has loaded; only the latest one. `loading_`: the main window's top document has not
  // finished loading.
  std::mutex pending_mutex_;
  std::optional<std::string> pending_;
  std::optional<Route> waiting_;
  bool loading_ = false;
  // A Reload holds routes back until the document it loads has started: a page that finishes
  // meanwhile (the one the press interrupted) is about to be replaced and must not take them.
  enum class ReloadStage { None, Probing, Issued };
  ReloadStage reload_stage_ = ReloadStage::None;
  void set_reload_stage(ReloadStage stage);

  // The loop's thread, and the Reload probes' threads.
  std::mutex threads_mutex_;
  bool stopped_ = false;
  std::jthread loop_thread_;
  support::Workers probes_;
};

OfflineCause offline_cause(const platform::Error& probe_failure);

// Asks the connect page in "main" to show its offline panel, saying why.
void show_offline(platform::App& app, OfflineCause cause = OfflineCause::NoAnswer);

// The page script that shows the offline panel for `cause`.
std::string offline_script(OfflineCause cause);

// The built-in connect page, the main window's first page.
std::string page_url();

// Probes "/robots.txt" on the URL's origin within `limit`. Fails with the reason: "answered
// <status>" (kind Server) for a server error, or the HTTP client's own error for a transport failure.
platform::Result<> reachable(platform::HttpClient& http, const url::Url& url, std::chrono::milliseconds limit);

}  // namespace tessary::connect
