#include "app/wiring.h"

#include <memory>
#include <utility>

#include "config/names.h"
#include "connect/connect.h"
#include "downloads/downloads.h"
#include "inbox/inbox.h"
#include "app/commands.h"
#include "app/menu.h"
#include "app/site.h"
#include "app/status_icon.h"
#include "links/links.h"
#include "main_window/main_window.h"
#include "permissions/permissions.h"
#include "update/update.h"
#include "quick/quick.h"
#include "support/log.h"

namespace tessary::app {

platform::Result<> setup(Core& core, platform::App& app) {
  if (auto allowed = allow_overridden_site(core.grants); !allowed) return allowed;
  // The windows are found by their labels from here on; the handles are not kept.
  if (auto main = main_window::build_main_window(app, core.connect, core.popups); !main) return std::unexpected(main.error());
  core.connect.connect(app);
  if (auto panel = quick::build(app); !panel) return std::unexpected(panel.error());
  if (auto clicks = inbox::listen_for_clicks(app, core.connect); !clicks) return clicks;
  // Without downloads the pages still work: a side action, logged and swallowed.
  if (auto downloads = downloads::listen(app); !downloads)
    log::get(log::Target::Downloads).warn("could not listen for downloads: {}", downloads.error().message);
  // Links that started the application find the main window and the connect loop.
  links::listen(app, core.connect);
  inbox::request_permission(app);
  register_shortcut(app);
  show_status_icon(core, app);
  sync_open_at_login(app);
  if (main_window::quick_requested(app.arguments())) core.quick.toggle(app);
  core.updates.spawn(app);  // always the last step
  return {};
}

void register_shortcut(platform::App& app) {
  auto& logger = log::get(log::Target::Root);
  if (auto registered = app.shortcuts().register_shortcut(kQuickShortcut); registered)
    logger.info("quick chat on {}", kQuickShortcut);
  // A session that has no global shortcuts at all (Wayland without the portal) is no fault.
  else if (registered.error().kind == platform::ErrorKind::Unavailable)
    logger.info("quick chat shortcut: none ({})", registered.error().message);
  else
    logger.warn("could not register {}: {}", kQuickShortcut, registered.error().message);
}

void on_shortcut(Core& core, platform::App& app, const std::string&, platform::ShortcutState state) {
  // Only one shortcut is registered, so which one fired is not looked at.
  if (state == platform::ShortcutState::Pressed) core.quick.toggle(app);
}

void on_window_event(Core& core, platform::App& app, platform::Window& window, platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  if (window.label() == window_labels::kQuick) {
    if (event.kind == Kind::FocusLost) core.quick.dismiss(app);
    // The panel lives as long as the shell: a close request (Alt+F4 through the window manager)
    // only dismisses it, or the shortcut would find no panel afterwards.
    if (event.kind == Kind::CloseRequested) {
      event.close_prevented = true;
      core.quick.dismiss(app);
    }
    return;
  }
  // Closing the main window only hides it: the shell keeps running in the background.
  if (window.label() == window_labels::kMain && event.kind == Kind::CloseRequested) {
    event.close_prevented = true;
    // Kept either way: a window that could not hide is still the shell's, never closed.
    (void)window.hide();
  }
}

void on_run_event(Core& core, platform::App& app, platform::RunEvent event) {
  if (event == platform::RunEvent::Reopen) main_window::show_main(app);
  if (event == platform::RunEvent::Exit) core.stop();
}

void on_second_launch(Core& core, platform::App& app, const std::vector<std::string>& arguments) {
  links::refuse_unreadable(arguments);
  if (main_window::quick_requested(arguments)) return core.quick.toggle(app);
  // A plain launch, with or without "--hidden", only brings the main window forward.
  main_window::show_main(app);
}

void on_open(Core& core, platform::App& app, const std::vector<std::string>& uris) {
  links::open_all(app, core.connect, uris);
}

platform::ApplicationCallbacks callbacks(Core& core) {
  return {
      .menu_builder = build_menu,
      .on_menu_event = [&core](platform::App& app, const std::string& id) { on_menu_event(core, app, id); },
      .on_second_launch =
          [&core](platform::App& app, const std::vector<std::string>& arguments) {
            on_second_launch(core, app, arguments);
          },
      .on_open = [&core](platform::App& app, const std::vector<std::string>& uris) { on_open(core, app, uris); },
      .on_window_event =
          [&core](platform::App& app, platform::Window& window, platform::WindowEvent& event) {
            on_window_event(core, app, window, event);
          },
      .setup = [&core](platform::App& app) { return setup(core, app); },
      .on_invoke = [&core](platform::App& app, platform::Invocation invocation) {
        deliver(core, app, std::move(invocation));
      },
      .on_run_event = [&core](platform::App& app, platform::RunEvent event) { on_run_event(core, app, event); },
      .on_shortcut =
          [&core](platform::App& app, const std::string& accelerator, platform::ShortcutState state) {
            on_shortcut(core, app, accelerator, state);
          },
      // One store of the user's answers, in the state directory, read on the first request (once
      // the log sink exists), shared with the "Reset Site Permissions" item.
      .on_permission_request =
          [&core](platform::App& app, platform::PermissionRequest request, platform::PermissionAnswer answer) {
            core.prompts.on_request(app, std::move(request), std::move(answer));
          },
  };
}

}  // namespace tessary::app
