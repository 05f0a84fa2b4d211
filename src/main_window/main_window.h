#pragma once
// The main window, where the site lives, and the two ways every other module brings the site to
// the user: `show_main` and `open_in_main`.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/app.h"
#include "platform/window.h"
#include "popups/popups.h"

namespace tessary::main_window {

// True when one argument is exactly "--hidden" (byte for byte).
bool launched_hidden(const std::vector<std::string>& arguments);

// True when one argument is exactly "--quick".
bool quick_requested(const std::vector<std::string>& arguments);

// `on_history_changed` hears where the window's history leads after each step (the menu bar's
// Back and Forward follow it).
platform::Result<platform::WindowPtr> build_main_window(
    platform::App& app, connect::Loop& connect, popups::Labels& popup_labels,
    std::function<void(const platform::History&)> on_history_changed = {});

// Un-minimises, shows and focuses the main window. Nothing when it does not exist.
platform::WindowPtr show_main(platform::App& app);

// The main window has come to the front (it gained the focus, as showing it gives it): it stops
// asking for the user's attention, which a banner asked for while it was not.
void attention_given(platform::Window& main);

// Brings the main window forward and routes the site to `path` (a site path such as "/chat"),
// handing `id` to the site's own router. While the connect page shows, the path waits for the
// connect loop and `id` is dropped.
void open_in_main(platform::App& app, connect::Loop& connect, std::optional<std::string> path,
                  std::optional<std::string> id);

// The script that routes the site page: the site's hook when it has one, a plain navigation
// otherwise. Every value is a JSON literal.
std::string routing_script(const std::optional<std::string>& path, const std::optional<std::string>& id);

// The main window's page-load handler.
void on_page_load(platform::PageLoadEvent event, const std::string& url);

// Whether the main window may show `url` as its top document: a page of the site's origin (the
// start URL's, the override's when set) or one of the shell's built-in pages.
bool stays_in_main(const std::string& url);

// The main window's navigation rule. A navigation within the site or to a built-in page goes
// ahead, except a step through the history (Back, Forward) onto a built-in page, which goes
// nowhere; a plain link click by the user elsewhere goes to the user's browser; any other top-level
// navigation elsewhere (another window's script, a redirect off the site, a script without a
// click) is refused with one warning. Routes, banner clicks and quick questions carry the user's
// data into this window's document, so it must never be another origin's.
platform::NavigationDecision on_navigation(platform::App& app, const platform::Navigation& navigation);

// The main window's web process ended (a crash, the system's memory limit): the window goes
// through the connect loop again, and routes that arrive meanwhile wait for the site.
void on_web_process_ended(platform::App& app, connect::Loop& connect, const std::string& reason);

}  // namespace tessary::main_window
