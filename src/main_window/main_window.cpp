#include "main_window/main_window.h"

#include <algorithm>
#include <fmt/format.h>

#include "config/config.h"
#include "connect/connect.h"
#include "page/zoom.h"
#include "platform/builtin_pages.h"
#include "popups/popups.h"
#include "popups/redact.h"
#include "popups/scripts.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/url.h"

namespace tessary::main_window {
namespace {

constexpr platform::Size kInnerSize{1360, 860};
constexpr platform::Size kMinInnerSize{900, 600};
constexpr const char* kHomePath = "/chat";

bool shows_builtin_page(platform::Window& window) {
  auto current = window.url();
  if (!current) return false;
  auto parsed = url::Url::parse(*current);
  return parsed && parsed->scheme() == platform::kBuiltinScheme;
}

}  // namespace

bool launched_hidden(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string(kHiddenArgument)) != arguments.end();
}

bool quick_requested(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, std::string(kQuickArgument)) != arguments.end();
}

platform::Result<platform::WindowPtr> build_main_window(platform::App& app) {
  platform::WindowSpec spec{
      .label = kMainLabel,
      .url = connect::page_url(),
      .title = std::string(config::kProductName),
      .inner_size = kInnerSize,
      .min_inner_size = kMinInnerSize,
      .visible = !launched_hidden(app.arguments()) && !quick_requested(app.arguments()),
      .title_text_hidden = true,
      .background_throttling = false,
      .menu_bar = true,
      .document_start_scripts = {popups::window_open_wrapper(), popups::upload_body_copier()},
      .on_new_window =
          [&app](const std::string& url, const platform::NewWindowFeatures& features) {
            return popups::on_new_window(app, url, features);
          },
      .on_page_load =
          [&app](platform::PageLoadEvent event, const std::string& url) {
            on_page_load(event, url);
            if (event == platform::PageLoadEvent::Finished && url == connect::page_url())
              connect::connect_page_loaded(app);
          },
      .on_zoom_gesture =
          [&app](platform::ZoomGesture gesture) {
            if (auto main = app.shell().window(kMainLabel))
              page::change_zoom(*main, gesture == platform::ZoomGesture::In ? page::ZoomChange::In
                                                                             : page::ZoomChange::Out);
          },
      .on_context_menu =
          [](const platform::ContextMenuRequest& request) {
            return popups::on_context_menu(request, page::MenuPlace::Main);
          },
      // Reload as the menu bar's: through the connect loop, never straight onto an error page.
      .on_context_command =
          [&app](platform::ContextCommand command, const platform::ContextMenuRequest& request) {
            if (command == platform::ContextCommand::Reload) return connect::reload(app);
            popups::on_context_command(app, command, request);
          },
  };
  return app.shell().create_window(std::move(spec));
}

void on_page_load(platform::PageLoadEvent event, const std::string& url) {
  if (event != platform::PageLoadEvent::Finished) return;
  auto parsed = url::Url::parse(url);
  if (parsed && parsed->scheme() == platform::kBuiltinScheme) return;
  log::get(log::Target::Root).info("page loaded: {}", popups::redact(url));
}

platform::WindowPtr show_main(platform::App& app) {
  auto window = app.shell().window(kMainLabel);
  if (!window) return nullptr;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
  return window;
}

void open_in_main(platform::App& app, std::optional<std::string> path, std::optional<std::string> id) {
  auto window = show_main(app);
  if (!window) return;
  if (shows_builtin_page(*window)) {
    connect::defer(path.value_or(kHomePath));
    return;
  }
  if (auto routed = window->eval(routing_script(path, id)); !routed)
    log::get(log::Target::Root).warn("could not route the main window: {}", routed.error().message);
}

std::string routing_script(const std::optional<std::string>& path, const std::optional<std::string>& id) {
  return fmt::format(
      "window.__tessaryDesktop ? window.__tessaryDesktop.open({}, {}) : location.assign({})",
      json_text::literal_or_null(path), json_text::literal_or_null(id),
      json_text::literal(path.value_or(kHomePath)));
}

}  // namespace tessary::main_window
