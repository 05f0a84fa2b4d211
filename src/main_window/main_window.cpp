#include "main_window/main_window.h"

#include <algorithm>
#include <fmt/format.h>

#include "config/config.h"
#include "config/names.h"
#include "connect/connect.h"
#include "page/zoom.h"
#include "platform/builtin_pages.h"
#include "browser/browser.h"
#include "context_menu/context_menu.h"
#include "popups/popups.h"
#include "support/log_redact.h"
#include "main_window/upload_copier.h"
#include "popups/scripts.h"
#include "site/site.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/url.h"

namespace tessary::main_window {
namespace {

constexpr platform::Size kInnerSize{1360, 860};
constexpr platform::Size kMinInnerSize{900, 600};
constexpr const char* kHomePath = "/chat";

bool is_builtin(const std::string& url) {
  const auto parsed = url::Url::parse(url);
  return parsed && parsed->scheme() == platform::kBuiltinScheme;
}

bool shows_builtin_page(platform::Window& window) {
  auto current = window.url();
  return current && is_builtin(*current);
}

// Whether the window is known to show another origin's document, which routes must never reach.
// A URL that cannot be read or parsed says nothing of the kind.
bool shows_foreign_page(platform::Window& window) {
  auto current = window.url();
  return current && url::Url::parse(*current) && !stays_in_main(*current);
}

log::Logger& logger() { return log::get(log::Target::Root); }

void route(platform::Window& window, const std::optional<std::string>& path, const std::optional<std::string>& id) {
  if (auto routed = window.eval(routing_script(path, id)); !routed)
    logger().warn("could not route the main window: {}", routed.error().message);
}

// A route that arrived while the site's page was loading goes to it once it has loaded. A load
// that ended elsewhere (the connect page) leaves it to the connect loop.
void deliver_waiting_route(platform::App& app, connect::Loop& connect, const std::string& loaded) {
  const auto waiting = connect.take_route_for_loaded_page();
  if (!waiting) return;
  if (!stays_in_main(loaded) || is_builtin(loaded)) {
    connect.defer(waiting->path.value_or(kHomePath));
    return;
  }
  if (auto main = app.shell().window(window_labels::kMain)) route(*main, waiting->path, waiting->id);
}

// Back to the connect page, whose loop brings the site (or the deferred route) once it answers.
void reconnect(platform::App& app, connect::Loop& connect, platform::Window& window) {
  // Routes wait from now on: the document that was there is gone, the next one not yet there.
  connect.page_load_started();
  if (auto shown = window.navigate(connect::page_url()); !shown)
    logger().warn("could not show the connect page: {}", shown.error().message);
  connect.connect(app);
}

}  // namespace

bool launched_hidden(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string(flags::kHidden)) != arguments.end();
}

bool quick_requested(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string(flags::kQuick)) != arguments.end();
}

platform::Result<platform::WindowPtr> build_main_window(
    platform::App& app, connect::Loop& connect, popups::Labels& popup_labels,
    std::function<void(const platform::History&)> on_history_changed) {
  platform::WindowSpec spec{
      .label = window_labels::kMain,
      .url = connect::page_url(),
      .title = std::string(config::kProductName),
      .inner_size = kInnerSize,
      .min_inner_size = kMinInnerSize,
      .visible = !launched_hidden(app.arguments()) && !quick_requested(app.arguments()),
      .title_text_hidden = true,
      .background_throttling = false,
      .menu_bar = true,
      .document_start_scripts = {popups::window_open_wrapper(), main_window::upload_body_copier()},
      .on_new_window =
          [&app, &popup_labels](const std::string& url, const platform::NewWindowFeatures& features) {
            return popups::on_new_window(app, popup_labels, url, features);
          },
      .on_page_load =
          [&app, &connect](platform::PageLoadEvent event, const std::string& url) {
            on_page_load(event, url);
            if (event == platform::PageLoadEvent::Started) connect.page_load_started();
            if (event == platform::PageLoadEvent::Finished && url == connect::page_url())
              connect.connect_page_loaded(app);
            if (event == platform::PageLoadEvent::Finished) deliver_waiting_route(app, connect, url);
            // A document the rule could not stop before it arrived (about:blank and data: have
            // no answer to judge) is replaced at once.
            if (event == platform::PageLoadEvent::Committed && !stays_in_main(url)) {
              logger().warn("main window: refused navigation to {}", log::redact(url));
              if (auto main = app.shell().window(window_labels::kMain)) reconnect(app, connect, *main);
            }
          },
      .on_navigation =
          [&app](const platform::Navigation& navigation) { return on_navigation(app, navigation); },
      .on_history_changed = std::move(on_history_changed),
      .on_zoom_gesture =
          [&app](platform::ZoomGesture gesture) {
            if (auto main = app.shell().window(window_labels::kMain))
              page::change_zoom(*main, gesture == platform::ZoomGesture::In ? page::ZoomChange::In
                                                                             : page::ZoomChange::Out);
          },
      .on_context_menu =
          [](const platform::ContextMenuRequest& request) {
            return context_menu::on_context_menu(request, page::MenuPlace::Main);
          },
      // Reload as the menu bar's: through the connect loop, never straight onto an error page.
      .on_context_command =
          [&app, &connect](platform::ContextCommand command, const platform::ContextMenuRequest& request) {
            if (command == platform::ContextCommand::Reload) return connect.reload(app);
            context_menu::on_context_command(app, command, request);
          },
      .on_web_process_ended = [&app, &connect](const std::string& reason) { on_web_process_ended(app, connect, reason); },
  };
  return app.shell().create_window(std::move(spec));
}

void on_page_load(platform::PageLoadEvent event, const std::string& url) {
  if (event != platform::PageLoadEvent::Finished) return;
  auto parsed = url::Url::parse(url);
  if (parsed && parsed->scheme() == platform::kBuiltinScheme) return;
  log::get(log::Target::Root).info("page loaded: {}", log::redact(url));
}

bool stays_in_main(const std::string& url) {
  const auto parsed = url::Url::parse(url);
  if (!parsed) return false;
  if (parsed->scheme() == platform::kBuiltinScheme) return true;
  const std::string origin = parsed->origin();
  return origin != "null" && origin == site::start_url().origin();
}

platform::NavigationDecision on_navigation(platform::App& app, const platform::Navigation& navigation) {
  // The connect page stands in while the site does not answer; it is no place in the site's
  // history. Back from the site's first page would show its offline panel with no loop behind it
  // (restored as it was left), so history steps onto it go nowhere.
  if (navigation.through_history && is_builtin(navigation.url)) {
    logger().info("main window: history stays on the site instead of {}", log::redact(navigation.url));
    return platform::NavigationDecision::Cancel;
  }
  if (stays_in_main(navigation.url)) return platform::NavigationDecision::Allow;
  if (navigation.user_link_click) {
    browser::open_link_in_browser(app, navigation.url);
    return platform::NavigationDecision::Cancel;
  }
  // A request may be a frame's (an embedded player, a sign-in frame): the top document's answer
  // is judged when it arrives.
  if (!navigation.top_level) return platform::NavigationDecision::Allow;
  logger().warn("main window: refused navigation to {}", log::redact(navigation.url));
  return platform::NavigationDecision::Cancel;
}

void on_web_process_ended(platform::App& app, connect::Loop& connect, const std::string& reason) {
  logger().warn("main window: web process ended: {}", reason);
  if (auto main = app.shell().window(window_labels::kMain)) reconnect(app, connect, *main);
}

void attention_given(platform::Window& main) {
  if (auto cleared = main.set_urgent(false); !cleared)
    logger().warn("main window: could not stop asking for attention: {}", cleared.error().message);
}

platform::WindowPtr show_main(platform::App& app) {
  auto window = app.shell().window(window_labels::kMain);
  if (!window) return nullptr;
  // Each step is the window manager's to grant; one it refuses (a closed window, a focus-stealing
  // rule) leaves the others worth doing, and the caller has nothing else to try.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  return window;
}

void open_in_main(platform::App& app, connect::Loop& connect, std::optional<std::string> path,
                  std::optional<std::string> id) {
  auto window = show_main(app);
  if (!window) return;
  if (shows_builtin_page(*window)) {
    connect.defer(path.value_or(kHomePath));
    return;
  }
  // Another origin's document (the site's page was replaced behind the rule's back): the route
  // waits for the site.
  if (shows_foreign_page(*window)) {
    connect.defer(path.value_or(kHomePath));
    reconnect(app, connect, *window);
    return;
  }
  // The site's page is on its way: the route waits for it.
  if (connect.defer_while_loading({.path = path, .id = id})) return;
  route(*window, path, id);
}

std::string routing_script(const std::optional<std::string>& path, const std::optional<std::string>& id) {
  return fmt::format(
      "window.__tessaryDesktop ? window.__tessaryDesktop.open({}, {}) : location.assign({})",
      json_text::literal_or_null(path), json_text::literal_or_null(id),
      json_text::literal(path.value_or(kHomePath)));
}

}  // namespace tessary::main_window
