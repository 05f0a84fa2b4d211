#include "app/first_close.h"

#include <string>
#include <utility>

#include "config/config.h"
#include "settings/settings.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::app {

bool explains_close(bool explained_before, bool status_area) { return !explained_before && !status_area; }

platform::Banner first_close_banner(std::function<void(const platform::BannerAction&)> on_action) {
  return {.title = std::string(config::kProductName),
          // TRANSLATORS: "tessary" at the end is the command that starts the app: keep it as it is.
          .body = i18n::tr("Tessary keeps running. Open it again from your launcher or by running tessary."),
          .on_action = std::move(on_action),
          .buttons = {{kQuitInsteadAction, i18n::tr("Quit instead")}}};
}

void on_main_closed(Core& core, platform::App& app) {
  if (!explains_close(core.settings.first_close_explained, app.status_icon().in_status_area())) return;
  auto& logger = log::get(log::Target::Root);
  // Remembered before the banner goes out: a banner that fails is not tried at every close.
  core.settings.first_close_explained = true;
  if (!core.settings_file.empty())
    if (auto saved = settings::save(core.settings_file, core.settings); !saved)
      logger.warn("could not remember the first close: {}", saved.error().message);
  logger.info("first close without a status area: telling where the shell went");
  auto banner = first_close_banner([&app](const platform::BannerAction& action) {
    if (action.action != kQuitInsteadAction) return;
    log::get(log::Target::Root).info("quitting, as the first close's banner asked");
    app.quit();
  });
  // Posting waits for the notification server: not on the UI thread.
  app.pool().spawn([&app, banner = std::move(banner)] {
    if (auto shown = app.notifications().show(banner); !shown)
      log::get(log::Target::Root).warn("could not show the first close's banner: {}", shown.error().message);
  });
}

}  // namespace tessary::app
