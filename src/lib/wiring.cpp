#include "lib/wiring.h"

#include "connect/connect.h"
#include "lib/menu.h"
#include "lib/site.h"
#include "main_window/main_window.h"

namespace tessary::lib {

platform::Result<> setup(platform::App& app) {
  if (auto allowed = allow_overridden_site(app); !allowed) return allowed;
  // The window is found by its label from here on; the handle is not kept.
  if (auto main = main_window::build_main_window(app); !main) return std::unexpected(main.error());
  connect::connect(app);
  // FIXME(later modules): the quick chat panel, the banner-click and link listeners, the
  // notification permission request and the shortcut join set-up here, in that order, as they
  // are built.
  sync_open_at_login(app);
  // FIXME(update): the update schedule starts here, after the Open at Login check mark.
  return {};
}

void on_window_event(platform::Window& window, platform::WindowEvent& event) {
  // Closing the main window only hides it: the shell keeps running in the background.
  if (window.label() == main_window::kMainLabel &&
      event.kind == platform::WindowEvent::Kind::CloseRequested) {
    event.close_prevented = true;
    (void)window.hide();
  }
}

void on_run_event(platform::App& app, platform::RunEvent event) {
  if (event == platform::RunEvent::Reopen) main_window::show_main(app);
}

void on_second_launch(platform::App& app) { main_window::show_main(app); }

}  // namespace tessary::lib
