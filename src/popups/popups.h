#pragma once
// The pop-up policy: every new window a page in the main window asks for (window.open, a link
// with target "_blank", a Control- or Shift-click on a link) opens in an in-app pop-up when its
// host is allowed, and in the user's browser otherwise.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/context_menu.h"
#include "platform/app.h"
#include "platform/context_menu.h"
#include "platform/window_shell.h"
#include "support/url.h"

namespace tessary::popups {


// The main window's new-window handler: an in-app pop-up ("popup-0", "popup-1", ...) for the
// blank page, the start URL's host and the allowed domains; deny for every other URL, which goes
// to the user's default handler. At most a fixed number of in-app pop-ups are open at once; a
// request past it is refused with a warning.
// Numbers the in-app pop-ups for the life of the shell; a number is never reused, also not
// after a failed build. One per running shell.
class Labels {
 public:
  std::string next();

 private:
  std::atomic<std::uint64_t> next_{0};
};

platform::NewWindowAnswer on_new_window(platform::App& app, Labels& labels, const std::string& url,
                                        const platform::NewWindowFeatures& features);

// Whether the URL's host is `domain` or ends with "." and `domain`. A URL without a host never
// matches.
bool host_matches(const url::Url& url, std::string_view domain);

// The handlers every pop-up carries, labelled `label`.
platform::NavigationDecision on_popup_navigation(platform::App& app, const std::string& label,
                                                 const platform::Navigation& navigation);

// A pop-up's title carries its page's host, so the user can check where a sign-in form comes
// from before typing into it, as a browser's pop-up shows its address: "Sign in – example.com";
// the host alone while the page has no title; the title alone for a page without a host.
std::string popup_title(std::string_view page_title, std::string_view page_url);
void on_popup_title(platform::App& app, const std::string& label, const std::string& title);
// A new document committed in the pop-up: its host is the title until the page names itself.
void on_popup_load(platform::App& app, const std::string& label, platform::PageLoadEvent event,
                   const std::string& page_url);
// The pop-up's own window.close(), however it arrived: logged, and the window closes.
void close_popup(platform::App& app, const std::string& label);

}  // namespace tessary::popups
