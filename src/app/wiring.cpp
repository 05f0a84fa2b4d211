#include "app/wiring.h"

#include <memory>
#include <utility>

#include "config/names.h"
#include "connect/connect.h"
#include "downloads/downloads.h"
#include "inbox/inbox.h"
#include "app/commands.h"
#include "app/first_close.h"
#include "app/menu.h"
#include "app/preferences.h"
#include "app/site.h"
#include "app/status_icon.h"
#include "links/links.h"
#include "main_window/main_window.h"
#include "permissions/permissions.h"
#include "update/update.h"
#include "quick/quick.h"
#include "quick/shortcut.h"
#include "settings/settings.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::app {

platform::Result<> setup(Core& core, platform::App& app) {
  // Read once, now that the log takes the warnings.
  core.settings = settings::load(core.settings_file);
  if (auto allowed = allow_overridden_site(core.grants); !allowed) return allowed;
  // The windows are found by their labels from here on; the handles are not kept.
  if (auto main = main_window::build_main_window(
          app, core.connect, core.popups,
          [&app](const platform::History& history) { show_history_steps(app, history); });
      !main)
    return std::unexpected(main.error());
  core.connect.connect(app);
  if (auto panel = quick::build(app); !panel) return std::unexpected(panel.error());
  if (auto clicks = inbox::listen_for_clicks(app, core.connect); !clicks) return clicks;
  // Without downloads the pages still work: a side action, logged and swallowed.
  if (auto downloads = downloads::listen(app); !downloads)
    log::get(log::Target::Downloads).warn("could not listen for downloads: {}", downloads.error().message);
  // Links that started the application find the main window and the connect loop.
  links::listen(app, core.connect);
  inbox::request_permission(app);
  register_shortcut(app, core.settings.shortcut, [&core, &app](const ShortcutInForce& in_force) {
    core.shortcut = in_force;
    refresh_preferences(core, app);
  });
  show_status_icon(core, app);
  apply_spelling_setting(core, app);
  sync_open_at_login(app);
  if (main_window::quick_requested(app.arguments())) core.quick.toggle(app);
  core.updates.spawn(app);  // always the last step
  return {};
}

namespace {

using Report = std::function<void(const ShortcutInForce&)>;

// Logs the key in force and names it in the menu; nothing: there is none, for `why`.
void shortcut_in_force(platform::App& app, const Report& report, ShortcutInForce in_force) {
  if (in_force.shown)
    log::get(log::Target::Root).info("quick chat shortcut: {}", *in_force.shown);
  else
    log::get(log::Target::Root).info("quick chat shortcut: none ({})", in_force.why);
  // Without a menu bar (a test's) there is no item to name it in.
  (void)app.menus().set_label(menu_id::kQuick, quick_menu_label(in_force.shown));
  if (report) report(in_force);
}

// The keys in order, each grabbed until one is had.
void grab_first_free(platform::App& app, const Report& report, const std::vector<quick::Accelerator>& keys) {
  std::string why;
  for (const auto& key : keys) {
    const std::string label = key.label();
    auto grabbed = app.shortcuts().register_shortcut(label);
    if (grabbed) return shortcut_in_force(app, report, {.shown = label});
    // A session that has no key grab at all (Wayland without the portal) is no fault.
    if (grabbed.error().kind == platform::ErrorKind::Unavailable)
      return shortcut_in_force(app, report, {.why = grabbed.error().message});
    log::get(log::Target::Root).warn("could not register {}: {}", label, grabbed.error().message);
    why = grabbed.error().message;
  }
  shortcut_in_force(app, report, {.why = why});
}

}  // namespace

void register_shortcut(platform::App& app, const std::optional<std::string>& setting, Report report) {
  auto choice = quick::choose_shortcut(setting);
  if (!choice.setting_problem.empty())
    log::get(log::Target::Root).warn("ignoring the setting \"shortcut\": {}", choice.setting_problem);
  if (choice.keys.empty()) return shortcut_in_force(app, report, {.why = choice.none_reason});
  const quick::Accelerator preferred = choice.keys.front();
  auto rebound = [&app, report, shown = preferred.label()](const std::string& trigger) {
    shortcut_in_force(app, report, {.shown = trigger.empty() ? shown : trigger, .by_portal = true});
  };
  app.shortcuts().bind_with_portal(
      {.id = quick::kShortcutId, .description = i18n::tr(quick::kShortcutDescription),
       .preferred_trigger = preferred.portal_trigger(), .changed = std::move(rebound)},
      [&app, report = std::move(report), keys = std::move(choice.keys)](platform::Result<std::string> bound) {
        // The desktop's word on the key it bound is what the user sees; it may have let them
        // pick another one.
        if (bound)
          return shortcut_in_force(app, report,
                                   {.shown = bound->empty() ? keys.front().label() : *bound, .by_portal = true});
        const auto& error = bound.error();
        if (error.kind == platform::ErrorKind::Refused)
          return shortcut_in_force(app, report,
                                   {.why = "the desktop's shortcut portal bound none: " + error.message, .by_portal = true});
        if (error.kind != platform::ErrorKind::Unavailable)
          log::get(log::Target::Root).warn("the desktop's shortcut portal failed: {}", error.message);
        grab_first_free(app, report, keys);
      });
}

// The key the user chose in the Preferences window, grabbed in place of the one in force; the
// desktop's portal is not asked again (a key it bound is changed in the desktop's settings).
void change_shortcut(platform::App& app, const std::optional<std::string>& setting, Report report) {
  app.shortcuts().unregister_shortcuts();
  auto choice = quick::choose_shortcut(setting);
  if (choice.keys.empty()) return shortcut_in_force(app, report, {.why = choice.none_reason});
  grab_first_free(app, report, choice.keys);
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
  if (window.label() == window_labels::kMain && event.kind == Kind::FocusGained)
    main_window::attention_given(window);
  // Closing the main window only hides it: the shell keeps running in the background.
  if (window.label() == window_labels::kMain && event.kind == Kind::CloseRequested) {
    event.close_prevented = true;
    // The user's choice in Preferences: closing the window ends the shell, as Quit does.
    if (core.settings.close_quits) return app.quit();
    // Kept either way: a window that could not hide is still the shell's, never closed.
    (void)window.hide();
    on_main_closed(core, app);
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
