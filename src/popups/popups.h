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

// In-app pop-ups are labelled this and a number counted from 0.
inline constexpr std::string_view kPopupPrefix = "popup-";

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

// Hands the URL to the user's default handler; only http, https and mailto URLs leave the shell,
// any other is refused; a mailto: URL loses its attachment fields (without_mail_attachments).
// Failures are logged ("could not open ...").
void open_in_browser(platform::App& app, const url::Url& url);

// Whether `open_in_browser` hands this URL on (http, https, mailto).
bool leaves_shell(const url::Url& url);

// The context menu of a window at `place`: page::context_menu, offering "Open Link in Browser"
// for the links `open_in_browser` hands on, and the inspector never.
std::vector<platform::ContextMenuEntry> on_context_menu(const platform::ContextMenuRequest& request,
                                                        page::MenuPlace place);

// A chosen shell item: the link to the system browser, Back and Forward through the page's own
// history, Reload of the window's page. The main window's Reload is not this one: it goes through
// the connect loop (main_window).
void on_context_command(platform::App& app, platform::ContextCommand command,
                        const platform::ContextMenuRequest& request);

// The handlers every pop-up carries, labelled `label`.
platform::NavigationDecision on_popup_navigation(platform::App& app, const std::string& label,
                                                 const platform::Navigation& navigation);

// A link the user clicked that leaves the window's site: logged ("link -> system browser") and
// handed to `open_in_browser`.
void open_link_in_browser(platform::App& app, const std::string& url);
void on_popup_title(platform::App& app, const std::string& label, const std::string& title);
// The pop-up's own window.close(), however it arrived: logged, and the window closes.
void close_popup(platform::App& app, const std::string& label);

}  // namespace tessary::popups
