#include "popups/popups.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "config/config.h"
#include "browser/browser.h"
#include "config/names.h"
#include "context_menu/context_menu.h"
#include "support/log_redact.h"
#include "popups/scripts.h"
#include "site/site.h"
#include "support/log.h"

namespace tessary::popups {
namespace {

constexpr platform::Size kPopupSize{800, 600};
// Sign-in and partner flows need one or two windows at a time; past this many a page is looping
// on window.open, and the next request is refused instead of covering the screen.
constexpr std::size_t kMaxOpenPopups = 8;
constexpr const char* kBlankPage = "about:blank";

log::Logger& logger() { return log::get(log::Target::Popups); }

bool opens_in_app(const url::Url& url) {
  if (url.scheme() == "about") return true;
  if (const auto start = site::start_url(); start.has_host() && host_matches(url, start.hostname())) return true;
  return std::ranges::any_of(config::popup_domains(),
                             [&](const std::string& domain) { return host_matches(url, domain); });
}

std::size_t open_popups(platform::App& app) {
  return static_cast<std::size_t>(std::ranges::count_if(app.shell().windows(), [](const platform::WindowPtr& window) {
    return window && window->label().starts_with(window_labels::kPopupPrefix);
  }));
}

platform::WindowSpec popup_window(platform::App& app, const std::string& label, const std::string& url,
                                  const platform::NewWindowFeatures& features) {
  platform::WindowSpec spec{
      .label = label,
      .url = kBlankPage,
      .title = std::string(config::kProductName),
      .inner_size = kPopupSize,
      .document_start_scripts = {popup_close_override()},
      .on_page_load = [&app, label](platform::PageLoadEvent event, const std::string& page_url) {
        on_popup_load(app, label, event, page_url);
      },
      .on_navigation = [&app, label](const platform::Navigation& navigation) {
        return on_popup_navigation(app, label, navigation);
      },
      .on_title_changed = [&app, label](const std::string& title) { on_popup_title(app, label, title); },
      .on_close_requested = [&app, label] { close_popup(app, label); },
      .on_context_menu = [](const platform::ContextMenuRequest& request) {
        return context_menu::on_context_menu(request, page::MenuPlace::Popup);
      },
      .on_context_command = [&app](platform::ContextCommand command, const platform::ContextMenuRequest& request) {
        context_menu::on_context_command(app, command, request);
      },
      // A frame in the site (an advertisement, an embedded player) gets no window of the app's.
      .on_opened_by_frame =
          [&app, label, url] {
            logger().info("{}: opened by a frame -> system browser: {}", label, log::redact(url));
            browser::open_link_in_browser(app, url);
            // Already gone is as good as closed.
            if (auto window = app.shell().window(label)) (void)window->close();
          },
  };
  if (features.position || features.size) spec.from_request = features;
  // A sign-in window belongs to the app the user is looking at, not wherever the window manager
  // has room.
  if (!features.position) spec.centred_over = std::string(window_labels::kMain);
  return spec;
}

}  // namespace

std::string Labels::next() { return fmt::format("{}{}", window_labels::kPopupPrefix, next_.fetch_add(1)); }

platform::NewWindowAnswer on_new_window(platform::App& app, Labels& labels, const std::string& url,
                                        const platform::NewWindowFeatures& features) {
  const auto parsed = url::Url::parse(url);
  const std::string shown = log::redact(url);
  if (!parsed || !opens_in_app(*parsed)) {
    logger().info("window.open -> system browser: {}", shown);
    if (parsed)
      browser::open_in_browser(app, *parsed);
    else
      logger().warn("could not open {}: {}", shown, "not a URL");
    return platform::NewWindowAnswer::deny();
  }
  if (open_popups(app) >= kMaxOpenPopups) {
    logger().warn("window.open refused: {} in-app popups are open already: {}", kMaxOpenPopups, shown);
    return platform::NewWindowAnswer::deny();
  }
  logger().info("window.open -> in-app popup: {}", shown);
  const std::string label = labels.next();
  return {.window = popup_window(app, label, url, features),
          .on_failed = [shown](const platform::Error& error) {
            logger().warn("could not create popup for {}: {}", shown, error.message);
          }};
}

bool host_matches(const url::Url& url, std::string_view domain) {
  if (!url.has_host()) return false;
  const std::string host = url.hostname();
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

platform::NavigationDecision on_popup_navigation(platform::App& app, const std::string& label,
                                                 const platform::Navigation& navigation) {
  if (navigation.top_level) return platform::NavigationDecision::Allow;
  const auto parsed = url::Url::parse(navigation.url);
  if (!parsed || parsed->hostname() != config::close_sentinel_host()) return platform::NavigationDecision::Allow;
  close_popup(app, label);
  return platform::NavigationDecision::Cancel;
}

std::string popup_title(std::string_view page_title, std::string_view page_url) {
  const auto page = url::Url::parse(page_url);
  const std::string host = page && page->has_host() ? page->hostname() : std::string();
  if (page_title.empty()) return host;
  if (host.empty()) return std::string(page_title);
  return fmt::format("{} \u2013 {}", page_title, host);
}

void on_popup_title(platform::App& app, const std::string& label, const std::string& title) {
  // A page between loads has no title yet; the window keeps the one it has (the host, once the
  // next document commits).
  if (title.empty()) return;
  // A pop-up closing meanwhile has no title to keep.
  auto window = app.shell().window(label);
  if (!window) return;
  const auto address = window->url();
  (void)window->set_title(popup_title(title, address ? *address : std::string()));
}

void on_popup_load(platform::App& app, const std::string& label, platform::PageLoadEvent event,
                   const std::string& page_url) {
  // A new document shows its host at once: the previous page's title must not stand beside
  // another host, even for a moment, nor stay when the new page has the same title.
  if (event != platform::PageLoadEvent::Committed) return;
  const std::string text = popup_title("", page_url);
  if (text.empty()) return;
  // A pop-up closing meanwhile has no title to keep.
  if (auto window = app.shell().window(label)) (void)window->set_title(text);
}

void close_popup(platform::App& app, const std::string& label) {
  logger().info("{}: window.close()", label);
  // Already gone is as good as closed.
  if (auto window = app.shell().window(label)) (void)window->close();
}

}  // namespace tessary::popups
