#include "app/status_icon.h"

#include "app/preferences.h"
#include "inbox/inbox.h"
#include "main_window/main_window.h"
#include "quick/quick.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::app {

using platform::MenuItem;

platform::StatusIconSpec status_icon_spec(Core& core, platform::App& app) {
  return {.state = inbox::status_for(0),
          // A chat: status areas that group items put it with the messengers.
          .category = platform::StatusIconCategory::Communications,
          .menu = {MenuItem::plain(status_id::kShow, i18n::tr("Show Tessary")),
                   MenuItem::plain(status_id::kQuick, i18n::tr("Ask Tessary…")),
                   MenuItem::plain(status_id::kPreferences, i18n::tr("Preferences…")), MenuItem::separator(),
                   // Carried out by the backend as the menu bar's Quit is.
                   MenuItem::standard(platform::MenuRole::Quit, status_id::kQuit, i18n::tr("Quit"))},
          .on_activate = [&core, &app](const std::string& id) { on_status_icon(core, app, id); }};
}

void show_status_icon(Core& core, platform::App& app) {
  if (auto shown = app.status_icon().show(status_icon_spec(core, app)); !shown)
    log::get(log::Target::Root).warn("could not offer the status icon: {}", shown.error().message);
}

void on_status_icon(Core& core, platform::App& app, const std::string& id) {
  // A click on the icon itself brings the window, as the menu's first item does.
  if (id.empty() || id == status_id::kShow) {
    main_window::show_main(app);
    return;
  }
  if (id == status_id::kQuick) core.quick.toggle(app);
  if (id == status_id::kPreferences) open_preferences(core, app);
}

}  // namespace tessary::app
