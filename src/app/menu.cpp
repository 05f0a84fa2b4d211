#include "app/menu.h"

#include <vector>

#include "app/preferences.h"
#include "browser/browser.h"
#include "config/config.h"
#include "config/names.h"
#include "connect/connect.h"
#include "diagnostics/diagnostics.h"
#include "main_window/main_window.h"
#include "page/history_steps.h"
#include "page/zoom.h"
#include "quick/quick.h"
#include "site/site.h"
#include "support/json_text.h"
#include "support/log.h"
#include "update/update.h"
#include "support/i18n.h"

namespace tessary::app {
namespace {

using platform::App;
using platform::MenuItem;
using i18n::tr;

void warn_failed(const std::string& id, const std::string& error) {
  log::get(log::Target::Root).warn("menu action {} failed: {}", id, error);
}

void toggle_open_at_login(App& app) {
  auto& login_item = app.login_item();
  // An unreadable state counts as off: choosing the item then turns it on.
  const bool enabled = login_item.is_enabled().value_or(false);
  auto changed = enabled ? login_item.disable() : login_item.enable();
  if (!changed) log::get(log::Target::Root).warn("could not change Open at Login: {}", changed.error().message);
  sync_open_at_login(app);
}

// "copy-url": the page's own clipboard write, as a script, and the same text through the
// system clipboard, since a web view may refuse a script's write that no user gesture started.
void copy_url(App& app, platform::Window& main) {
  auto current = main.url();
  if (!current) return warn_failed(menu_id::kCopyUrl, current.error().message);
  if (auto ran = main.eval("navigator.clipboard.writeText(" + json_text::literal(*current) + ")"); !ran)
    warn_failed(menu_id::kCopyUrl, ran.error().message);
  if (auto written = app.shell().write_clipboard(*current); !written)
    warn_failed(menu_id::kCopyUrl, written.error().message);
}

void run_script(platform::Window& main, const std::string& id, const std::string& script) {
  if (auto ran = main.eval(script); !ran) warn_failed(id, ran.error().message);
}

}  // namespace

platform::Menu standard_menu(std::string_view product_name) {
  using R = platform::MenuRole;
  const std::string name(product_name);
  // An underscore marks each menu's access key (Alt+T, Alt+F...). About sits in Help, and every
  // item has one place, as desktop applications here have them.
  return platform::Menu{{
      MenuItem::submenu("app", "_" + name, {MenuItem::standard(R::Quit, "quit", tr("Quit"), "CmdOrCtrl+Q")}),
      MenuItem::submenu("file", tr("_File"), {MenuItem::standard(R::CloseWindow, "close-window", tr("Close Window"), "CmdOrCtrl+W")}),
      MenuItem::submenu("edit", tr("_Edit"),
                        {MenuItem::standard(R::Undo, "undo", tr("Undo"), "CmdOrCtrl+Z"),
                         MenuItem::standard(R::Redo, "redo", tr("Redo"), "CmdOrCtrl+Shift+Z"), MenuItem::separator(),
                         MenuItem::standard(R::Cut, "cut", tr("Cut"), "CmdOrCtrl+X"),
                         MenuItem::standard(R::Copy, "copy", tr("Copy"), "CmdOrCtrl+C"),
                         MenuItem::standard(R::Paste, "paste", tr("Paste"), "CmdOrCtrl+V"),
                         MenuItem::standard(R::SelectAll, "select-all", tr("Select All"), "CmdOrCtrl+A")}),
      MenuItem::submenu("view", tr("_View"), {MenuItem::standard(R::FullScreen, "fullscreen", tr("Full Screen"), "F11")}),
      MenuItem::submenu("window", tr("_Window"),
                        {MenuItem::standard(R::Minimize, "minimize", tr("Minimize")),
                         MenuItem::standard(R::Maximize, "maximize", tr("Maximize"))}),
      // TRANSLATORS: %s is the product's name, Tessary.
      MenuItem::submenu("help", tr("_Help"), {MenuItem::standard(R::About, "about", i18n::format(tr("About %s"), {name}))}),
  }};
}

platform::Result<platform::Menu> build_menu(App& app) {
  return build_menu_from(app, standard_menu(config::kProductName));
}

platform::Result<platform::Menu> build_menu_from(App& app, platform::Menu standard) {
  auto& bar = standard.items;
  if (!bar.empty() && bar.front().is_submenu()) {
    std::vector<MenuItem> entries = {MenuItem::plain(menu_id::kPreferences, tr("Preferences…"), "CmdOrCtrl+,"),
                                     MenuItem::plain(menu_id::kCheckUpdates, update::menu_label(app)),
                                     MenuItem::check(menu_id::kOpenAtLogin, tr("Open at Login"), false),
                                     MenuItem::plain(menu_id::kResetPermissions, tr("Reset Site Permissions"))};
    if (!bar.front().items.empty()) entries.push_back(MenuItem::separator());
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (auto inserted = platform::insert_at(bar.front().items, kAppMenuEntriesIndex + i, std::move(entries[i]));
          !inserted)
        return std::unexpected(inserted.error());
  }
  // Back and Forward start greyed out: a first page has no history (show_history_steps).
  auto back = MenuItem::plain(menu_id::kBack, tr("Back"), "CmdOrCtrl+[");
  auto forward = MenuItem::plain(menu_id::kForward, tr("Forward"), "CmdOrCtrl+]");
  back.enabled = forward.enabled = false;
  auto go = MenuItem::submenu("go", tr("_Go"),
                              {std::move(back), std::move(forward),
                               MenuItem::plain(menu_id::kReload, tr("Reload"), "CmdOrCtrl+R"),
                               MenuItem::separator(),
                               MenuItem::plain(menu_id::kHome, tr("Chat"), "CmdOrCtrl+Shift+H"),
                               // The panel's key is a system-wide shortcut, not a menu accelerator;
                               // the label names it once set-up has it (register_shortcut).
                               MenuItem::plain(menu_id::kQuick, quick_menu_label(std::nullopt)),
                               MenuItem::plain(menu_id::kCopyUrl, tr("Copy Page Link"), "CmdOrCtrl+Shift+C")});
  if (auto inserted = platform::insert_at(bar, kGoMenuIndex, std::move(go)); !inserted)
    return std::unexpected(inserted.error());
  // Zoom and find act on the main window, in the View and Edit menus where there are such.
  if (auto* view = platform::find_item(bar, "view"); view && view->is_submenu()) {
    // The keys every browser zooms with: "=" as well as "+" (on most layouts "+" needs Shift
    // on the "=" key) and the keypad's own plus, minus and zero.
    auto zoom_item = [](const char* id, const char* label, const char* shown, std::vector<std::string> other) {
      auto item = MenuItem::plain(id, label, shown);
      item.other_accelerators = std::move(other);
      return item;
    };
    std::vector<MenuItem> zoom = {
        zoom_item(menu_id::kZoomIn, tr("Zoom In"), "CmdOrCtrl+Plus", {"CmdOrCtrl+=", "CmdOrCtrl+KP_Add"}),
        zoom_item(menu_id::kZoomOut, tr("Zoom Out"), "CmdOrCtrl+-", {"CmdOrCtrl+KP_Subtract"}),
        zoom_item(menu_id::kZoomReset, tr("Actual Size"), "CmdOrCtrl+0", {"CmdOrCtrl+KP_0"})};
    if (!view->items.empty()) zoom.push_back(MenuItem::separator());
    view->items.insert(view->items.begin(), std::make_move_iterator(zoom.begin()), std::make_move_iterator(zoom.end()));
  }
  if (auto* edit = platform::find_item(bar, "edit"); edit && edit->is_submenu()) {
    edit->items.push_back(MenuItem::separator());
    edit->items.push_back(MenuItem::plain(menu_id::kFind, tr("Find…"), "CmdOrCtrl+F"));
  }
  // The site's help page and the diagnostics snapshot, offered first in the Help menu where
  // there is one.
  if (auto* help = platform::find_item(bar, "help"); help && help->is_submenu()) {
    std::vector<MenuItem> ours = {// TRANSLATORS: %s is the product's name, Tessary.
        MenuItem::plain(menu_id::kHelpPage, i18n::format(tr("%s Help"), {config::kProductName})),
                                  MenuItem::plain(menu_id::kDiagnostics, tr("Log Diagnostics"))};
    if (!help->items.empty()) ours.push_back(MenuItem::separator());
    help->items.insert(help->items.begin(), std::make_move_iterator(ours.begin()), std::make_move_iterator(ours.end()));
  }
  return standard;
}

void show_history_steps(App& app, const platform::History& history) {
  const auto steps = page::history_steps(history);
  // Without a menu bar (a test's) there is nothing to grey out.
  (void)app.menus().set_enabled(menu_id::kBack, steps.back);
  (void)app.menus().set_enabled(menu_id::kForward, steps.forward);
}

void on_menu_event(Core& core, App& app, const std::string& id) {
  if (id == menu_id::kQuick) return core.quick.toggle(app);
  if (id == menu_id::kReload) return core.connect.reload(app);
  if (id == menu_id::kResetPermissions) {
    core.prompts.reset();
    return refresh_preferences(core, app);
  }
  if (id == menu_id::kPreferences) return open_preferences(core, app);
  if (id == menu_id::kOpenAtLogin) return toggle_open_at_login(app);
  if (id == menu_id::kCheckUpdates) return core.updates.check_now(app);
  if (id == menu_id::kHelpPage) return browser::open_in_browser(app, site::help_url());

  const bool for_main = id == menu_id::kBack || id == menu_id::kForward || id == menu_id::kHome ||
                        id == menu_id::kCopyUrl || id == menu_id::kDiagnostics || id == menu_id::kZoomIn ||
                        id == menu_id::kZoomOut || id == menu_id::kZoomReset || id == menu_id::kFind;
  if (!for_main) return;
  auto main = app.shell().window(window_labels::kMain);
  if (!main) return;
  if (id == menu_id::kBack) return run_script(*main, id, "history.back()");
  if (id == menu_id::kForward) return run_script(*main, id, "history.forward()");
  if (id == menu_id::kHome) {
    // Straight to the site, not through the connect loop: unlike Reload it never brings the
    // connect page back.
    if (auto went = main->navigate(site::start_url().href()); !went) warn_failed(id, went.error().message);
    return;
  }
  if (id == menu_id::kCopyUrl) return copy_url(app, *main);
  if (id == menu_id::kZoomIn) return page::change_zoom(*main, page::ZoomChange::In);
  if (id == menu_id::kZoomOut) return page::change_zoom(*main, page::ZoomChange::Out);
  if (id == menu_id::kZoomReset)
    return page::change_zoom(*main, page::ZoomChange::Reset, core.settings.default_zoom.value_or(page::kZoomDefault));
  if (id == menu_id::kFind) {
    if (auto shown = main->show_find_bar(); !shown) warn_failed(id, shown.error().message);
    return;
  }
  if (id == menu_id::kDiagnostics) return diagnostics::log_snapshot(*main, "menu");
}

std::string quick_menu_label(const std::optional<std::string>& shortcut) {
  // TRANSLATORS: %s is the panel's system-wide key, as "Ctrl+Alt+Space".
  return shortcut ? i18n::format(tr("Ask Tessary… (%s)"), {*shortcut}) : tr("Ask Tessary…");
}

void sync_open_at_login(App& app) {
  const bool enabled = app.login_item().is_enabled().value_or(false);
  auto menu = app.menus().menu();
  if (!menu) return;
  const MenuItem* item = platform::find_item(menu->items, menu_id::kOpenAtLogin);
  if (!item || item->kind != MenuItem::Kind::Check) return;
  // The mark is shown again at the next toggle; the login item itself is unchanged either way.
  (void)app.menus().set_checked(menu_id::kOpenAtLogin, enabled);
}

}  // namespace tessary::app
