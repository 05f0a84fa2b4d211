#include "lib/wiring.h"

#include <memory>

#include "connect/connect.h"
#include "downloads/downloads.h"
#include "inbox/inbox.h"
#include "lib/menu.h"
#include "lib/site.h"
#include "lib/status_icon.h"
#include "links/links.h"
#include "main_window/main_window.h"
#include "permissions/permissions.h"
#include "update/update.h"
#include "quick/quick.h"
#include "support/log.h"

namespace tessary::lib {

platform::Result<> setup(platform::App& app) {
  if (auto allowed = allow_overridden_site(app); !allowed) return allowed;
  // The windows are found by their labels from here on; the handles are not kept.
  if (auto main = main_window::build_main_window(app); !main) return std::unexpected(main.error());
  connect::connect(app);
  if (auto panel = quick::build(app); !panel) return std::unexpected(panel.error());
  if (auto clicks = inbox::listen_for_clicks(app); !clicks) return clicks;
  // Without downloads the pages still work: a side action, logged and swallowed.
  if (auto downloads = downloads::listen(app); !downloads)
    log::get(log::Target::Downloads).warn("could not listen for downloads: {}", downloads.error().message);
  // Links that started the application find the main window and the connect loop.
  links::listen(app);
  inbox::request_permission(app);
  register_shortcut(app);
  show_status_icon(app);
  sync_open_at_login(app);
  if (main_window::quick_requested(app.arguments())) quick::toggle(app);
  update::spawn(app);  // always the last step
  return {};
}

void register_shortcut(platform::App& app) {
  if (auto registered = app.shortcuts().register_shortcut(kQuickShortcut); registered)
    log::get(log::Target::Root).info("quick chat on {}", kQuickShortcut);
  else
    log::get(log::Target::Root).warn("could not register {}: {}", kQuickShortcut, registered.error().message);
}

std::function<void(platform::App&, platform::PermissionRequest, platform::PermissionAnswer)> permission_handler(
    std::shared_ptr<permissions::Prompts> prompts) {
  return [prompts](platform::App& app, platform::PermissionRequest request, platform::PermissionAnswer answer) {
    prompts->on_request(app, std::move(request), std::move(answer));
  };
}

void on_shortcut(platform::App& app, const std::string&, platform::ShortcutState state) {
  // Only one shortcut is registered, so which one fired is not looked at.
  if (state == platform::ShortcutState::Pressed) quick::toggle(app);
}

void on_window_event(platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  if (window.label() == quick::kQuickLabel) {
    if (event.kind == Kind::FocusLost) quick::dismiss(app);
    // The panel lives as long as the shell: a close request (Alt+F4 through the window manager)
    // only dismisses it, or the shortcut would find no panel afterwards.
    if (event.kind == Kind::CloseRequested) {
      event.close_prevented = true;
      quick::dismiss(app);
    }
    return;
  }
  // Closing the main window only hides it: the shell keeps running in the background.
  if (window.label() == main_window::kMainLabel && event.kind == Kind::CloseRequested) {
    event.close_prevented = true;
    (void)window.hide();
  }
}

void on_run_event(platform::App& app, platform::RunEvent event) {
  if (event == platform::RunEvent::Reopen) main_window::show_main(app);
}

void on_second_launch(platform::App& app, const std::vector<std::string>& arguments) {
  links::refuse_unreadable(arguments);
  if (main_window::quick_requested(arguments)) return quick::toggle(app);
  // A plain launch, with or without "--hidden", only brings the main window forward.
  main_window::show_main(app);
}

void on_open(platform::App& app, const std::vector<std::string>& uris) { links::open_all(app, uris); }

}  // namespace tessary::lib
