#pragma once
// The connect loop: keeps the main window on the built-in connect page until the site answers a
// probe, shows the page's offline panel while it does not, and guards the menu's Reload.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/http_client.h"
#include "support/url.h"

namespace tessary::connect {

// How long the loop waits between probes and how long one probe may take, and how the loop
// waits. The shipped shell always runs with the defaults; test drivers replace them (before the
// first `connect`) so that tests need not wait out real 10-second periods.
struct Timing {
  std::chrono::milliseconds retry_period = std::chrono::seconds(10);
  std::chrono::milliseconds probe_limit = std::chrono::seconds(8);
  // Waits on `wake` (its mutex held through `lock`) for at most `period`, or until notified.
  // Empty: a real timed wait.
  std::function<void(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                     std::chrono::milliseconds period)>
      wait;
};

void set_timing(Timing timing);
Timing timing();

// Ensures that a connect loop runs: starts one on a thread of its own, or wakes the waiting one
// so that it probes at once. Never blocks on the network; any thread.
void connect(platform::App& app);

// Keeps a site path (or an absolute URL) for the loop to open instead of the start URL once the
// site answers. Only the latest value is kept.
void defer(std::string path_or_url);

// The main window's top document started loading: until a page of the site has finished
// loading, routes wait (`defer_while_loading`) instead of going to a document that is not there
// yet.
void page_load_started();

// A route into the site: a site path and an identifier for the site's own router.
struct Route {
  std::optional<std::string> path;
  std::optional<std::string> id;
};

// Keeps the route for the page being loaded when the main window's document is still loading;
// false, keeping nothing, when none is. Only the latest route is kept.
bool defer_while_loading(Route route);

// A page of the site finished loading in the main window: the route that waited for it, or a
// deferred path that no connect loop took, if any.
std::optional<Route> take_route_for_loaded_page();

// The menu's Reload for the main window: probes the site first, and puts the connect page back
// (with a new loop) when it does not answer.
void reload(platform::App& app);

// Asks the connect page in "main" to show its offline panel.
void show_offline(platform::App& app);

// The connect page in "main" has finished loading: it shows the offline panel at once when the
// last probe failed, even if that probe's request came before the page could take it.
void connect_page_loaded(platform::App& app);

// The built-in connect page, the main window's first page.
std::string page_url();

// Probes "/robots.txt" on the URL's origin within the probe limit. Fails with the reason:
// "answered <status>" for a server error, or the HTTP client's own text for a transport failure.
std::expected<void, std::string> reachable(platform::HttpClient& http, const url::Url& url);

// Whether a connect loop thread exists.
bool connecting();

}  // namespace tessary::connect
