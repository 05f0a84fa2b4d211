#include "app/preferences.h"

#include <string>

#include "app/menu.h"
#include "app/wiring.h"
#include "config/names.h"
#include "page/zoom.h"
#include "permissions/store.h"
#include "quick/shortcut.h"
#include "settings/settings.h"
#include "support/i18n.h"
#include "support/log.h"

namespace tessary::app {
namespace {

using Kind = platform::PreferenceChange::Kind;

log::Logger& logger() { return log::get(log::Target::Root); }

// Stores the settings as they now are; a failure is told, and the change still holds for this run.
void store(Core& core) {
  if (core.settings_file.empty()) return;
  if (auto saved = settings::save(core.settings_file, core.settings); !saved)
    logger().warn("could not save the settings: {}", saved.error().message);
}

void change_open_at_login(platform::App& app, bool on) {
  auto changed = on ? app.login_item().enable() : app.login_item().disable();
  if (!changed) logger().warn("could not change Open at Login: {}", changed.error().message);
  sync_open_at_login(app);
}

void change_default_zoom(Core& core, platform::App& app, double level) {
  const auto usable = page::usable_zoom(level);
  if (!usable) return;
  core.settings.default_zoom = *usable;
  // The main window takes it now, as a page opened at that zoom.
  if (auto main = app.shell().window(window_labels::kMain))
    if (auto set = main->set_zoom(*usable); !set) logger().warn("could not zoom main: {}", set.error().message);
}

void remove_permission(Core& core, const std::string& origin, const std::string& kind_name) {
  const auto kind = permissions::kind_named(kind_name);
  if (!kind) return;
  core.prompts.store().forget(origin, *kind);
}

// The dictionaries in use, with `language` added at the end or taken out.
void change_spelling(Core& core, platform::App& app, const std::string& language, bool on) {
  auto languages = app.spelling().languages();
  std::erase(languages, language);
  if (on) languages.push_back(language);
  core.settings.spelling_languages = std::move(languages);
  apply_spelling_setting(core, app);
}

}  // namespace

void apply_spelling_setting(Core& core, platform::App& app) {
  if (!core.settings.spelling_languages) return;
  if (auto set = app.spelling().set_languages(core.settings.spelling_languages); !set)
    logger().warn("could not change the spelling languages: {}", set.error().message);
}

platform::PreferencesState preferences_state(Core& core, platform::App& app) {
  platform::PreferencesState state{
      .shortcut = core.shortcut.shown.value_or(""),
      .shortcut_note = core.shortcut.why,
      .shortcut_fixed = core.shortcut.by_portal,
      // An unreadable state counts as off, as the menu's check mark shows it.
      .open_at_login = app.login_item().is_enabled().value_or(false),
      .banners = core.settings.banners,
      .close_quits = core.settings.close_quits,
      .default_zoom = core.settings.default_zoom.value_or(page::kZoomDefault),
      .zoom_choices = page::zoom_steps(),
  };
  // A key the desktop bound is changed in the desktop's own settings.
  if (state.shortcut_fixed && state.shortcut_note.empty())
    state.shortcut_note = i18n::tr("The desktop manages this shortcut: change it in its keyboard settings.");
  // Turned off by the user: nothing to explain. A key the user chose that is not in force was
  // refused (another program holds it, or the desktop grabs no keys).
  if (core.settings.shortcut && core.settings.shortcut->empty()) state.shortcut_note.clear();
  if (!core.shortcut.shown && !core.shortcut.by_portal && core.settings.shortcut && !core.settings.shortcut->empty())
    if (const auto chosen = quick::Accelerator::parse(*core.settings.shortcut))
      state.shortcut_note = i18n::format(
          i18n::tr("%s could not be set up: another program or the desktop holds it. Choose another shortcut."),
          {chosen->label()});
  state.dictionaries = app.spelling().dictionaries();
  state.spelling_languages = app.spelling().languages();
  for (const auto& [origin, answers] : core.prompts.store().all())
    for (const auto& [kind, allowed] : answers)
      if (const auto name = permissions::kind_name(kind))
        state.permissions.push_back({.origin = origin, .kind = std::string(*name), .allowed = allowed});
  return state;
}

void open_preferences(Core& core, platform::App& app) {
  auto shown = app.preferences().show(preferences_state(core, app), [&core, &app](const platform::PreferenceChange& change) {
    apply_preference(core, app, change);
  });
  if (!shown) logger().warn("could not show the preferences: {}", shown.error().message);
}

void refresh_preferences(Core& core, platform::App& app) {
  // Gathering reads the permissions file and asks for the dictionaries: only for a window shown.
  if (app.preferences().showing()) app.preferences().refresh(preferences_state(core, app));
}

void apply_preference(Core& core, platform::App& app, const platform::PreferenceChange& change) {
  switch (change.kind) {
    case Kind::Shortcut:
      if (core.shortcut.by_portal) break;
      core.settings.shortcut = change.text;
      change_shortcut(app, core.settings.shortcut, [&core](const ShortcutInForce& in_force) { core.shortcut = in_force; });
      break;
    case Kind::OpenAtLogin:
      change_open_at_login(app, change.on);
      break;
    case Kind::Banners:
      core.settings.banners = change.on;
      break;
    case Kind::CloseQuits:
      core.settings.close_quits = change.on;
      break;
    case Kind::DefaultZoom:
      change_default_zoom(core, app, change.number);
      break;
    case Kind::RemovePermission:
      remove_permission(core, change.text, change.kind_name);
      break;
    case Kind::Spelling:
      change_spelling(core, app, change.text, change.on);
      break;
  }
  store(core);
  refresh_preferences(core, app);
}

}  // namespace tessary::app
