#pragma once
// The connect loop: keeps the main window on the built-in connect page until the site answers a
// probe, shows the page's offline panel while it does not, and guards the menu's Reload.
#include <expected>
#include <string>

#include "platform/app.h"
#include "platform/http_client.h"
#include "support/url.h"

namespace tessary::connect {

// Ensures that a connect loop runs: starts one on a thread of its own, or wakes the waiting one
// so that it probes at once. Never blocks on the network; any thread.
void connect(platform::App& app);

// Keeps a site path (or an absolute URL) for the loop to open instead of the start URL once the
// site answers. Only the latest value is kept.
void defer(std::string path_or_url);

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

// Probes "/robots.txt" on the URL's origin. Fails with the reason: "answered <status>" for a
// server error, or the HTTP client's own text for a transport failure.
std::expected<void, std::string> reachable(platform::HttpClient& http, const url::Url& url);

// Whether a connect loop thread exists.
bool connecting();

}  // namespace tessary::connect
