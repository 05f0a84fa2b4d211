#include "quick/quick.h"

#include <string>
#include <utility>
#include <vector>

#include "config/names.h"
#include "main_window/main_window.h"
#include "platform/builtin_pages.h"
#include "context_menu/context_menu.h"
#include "popups/popups.h"
#include "support/log.h"
#include "support/url.h"
#include "support/i18n.h"

namespace tessary::quick {
namespace {

using platform::App;

constexpr platform::Size kInnerSize{680, 64};
constexpr int kCornerRadius = 16;
constexpr const char* kResetScript = "window.__quickReset && window.__quickReset()";

bool application_has_focus(App& app) {
  for (const auto& window : app.shell().windows())
    if (window->is_focused().value_or(false)) return true;
  return false;
}

std::optional<platform::Monitor> monitor_for_panel(platform::Screen& screen) {
  if (auto pointer = screen.pointer_position()) {
    if (auto under = screen.monitor_from_point(*pointer); under && *under) return **under;
  } else {
    log::get(log::Target::Root).info("quick chat panel: placed without the pointer ({})", pointer.error().message);
  }
  if (auto primary = screen.primary_monitor(); primary && *primary) return **primary;
  return std::nullopt;
}

}  // namespace

void Panel::show(App& app, platform::Window& panel) {
  const bool foreign_focus = !application_has_focus(app);
  return_focus_.store(foreign_focus);
  // Noted before the panel takes the focus: afterwards the active window is the panel.
  // Without a remembered window the dismissal only hides the panel: nothing worse.
  if (foreign_focus) (void)app.shell().remember_active_window();

  const auto monitor = monitor_for_panel(app.screen());
  const auto size = panel.outer_size();
  // Placement, showing and focus are the window manager's to grant; the panel is usable
  // wherever it lands, and the reset only clears a field that may already be empty.
  if (monitor && size)
    (void)panel.set_position(placement(*monitor, *size));
  else
    (void)panel.center();

  (void)panel.show();
  (void)panel.set_focus();
  (void)panel.eval(kResetScript);
}

platform::Result<platform::WindowPtr> build(App& app) {
  platform::WindowSpec spec{
      .label = window_labels::kQuick,
      .kind = platform::WindowKind::Panel,
      .url = std::string(platform::kBuiltinOrigin) + "/quick.html",
      .title = i18n::tr("Ask Tessary"),
      .inner_size = kInnerSize,
      .visible = false,
      .resizable = false,
      .decorations = false,
      .transparent = true,
      .always_on_top = true,
      .visible_on_all_workspaces = true,
      .background_effect = platform::BackgroundEffect{.material = platform::BackgroundEffect::Material::Popover,
                                                      .corner_radius = kCornerRadius},
      // A web process of its own would hold tens of megabytes all day for a panel used now and
      // then; the page holds nothing the site may not see (docs/performance.md).
      .shares_process_with = std::string(window_labels::kMain),
      // Keys typed into the panel before its page has loaded are lost; the line tells when
      // it can take them (the tests summon it only then).
      .on_page_load =
          [](platform::PageLoadEvent event, const std::string&) {
            if (event == platform::PageLoadEvent::Finished) log::get(log::Target::Root).info("quick chat panel ready");
          },
      // Text editing only: the panel has no history and nothing to reload.
      .on_context_menu =
          [](const platform::ContextMenuRequest& request) {
            return context_menu::on_context_menu(request, page::MenuPlace::Panel);
          },
      .on_context_command =
          [&app](platform::ContextCommand command, const platform::ContextMenuRequest& request) {
            context_menu::on_context_command(app, command, request);
          },
      // The main window's web process going down (a crash) takes the panel's page along: it
      // loads again, in a web process of its own.
      .on_web_process_ended =
          [&app](const std::string& reason) {
            log::get(log::Target::Root).warn("quick chat panel: web process ended: {}", reason);
            if (auto panel = app.shell().window(window_labels::kQuick)) (void)panel->reload();
          },
  };
  return app.shell().create_window(std::move(spec));
}

void Panel::toggle(App& app) {
  auto panel = app.shell().window(window_labels::kQuick);
  if (!panel) return;
  if (panel->is_visible().value_or(false)) {
    dismiss(app);
    return;
  }
  show(app, *panel);
}

void Panel::dismiss(App& app) {
  // A hide that fails leaves the panel where the next toggle finds it visible and hides it.
  if (auto panel = app.shell().window(window_labels::kQuick)) (void)panel->hide();
  // One exchange, so of two racing dismissals only one hands the focus back.
  // The other application may have closed meanwhile: then nobody is owed the focus.
  if (return_focus_.exchange(false)) (void)app.shell().return_focus();
}

void Panel::send(App& app, connect::Loop& connect, const std::string& text) {
  const auto question = trim_white_space(text);
  if (question.empty()) return;
  // Cleared before the hide: the focus loss the hide causes must not hand the focus away from
  // the main window that is about to come forward.
  return_focus_.store(false);
  // The question goes to the site whether or not the panel could hide.
  if (auto panel = app.shell().window(window_labels::kQuick)) (void)panel->hide();
  main_window::open_in_main(app, connect, chat_path(question), std::nullopt);
}

platform::Position placement(const platform::Monitor& monitor, platform::Size panel) {
  return {.x = monitor.position.x + (monitor.size.width - panel.width) / 2,
          .y = monitor.position.y + monitor.size.height / 4};
}

std::string chat_path(std::string_view question) {
  return "/chat?" + url::form_urlencode({{"q", std::string(question)}});
}

}  // namespace tessary::quick
