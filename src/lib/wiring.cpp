#include "lib/wiring.h"

#include "connect/connect.h"
#include "lib/site.h"
#include "links/links.h"
#include "main_window/main_window.h"
#include "update/update.h"

namespace tessary::lib {

platform::Result<> setup(platform::App& app) {
  if (auto allowed = allow_overridden_site(app); !allowed) return allowed;
  // The window is found by its label from here on; the handle is not kept.
  if (auto main = main_window::build_main_window(app); !main) return std::unexpected(main.error());
  connect::connect(app);
  // FIXME(later modules): the quick chat panel and the banner-click listener join set-up here.
  // Links that started the application find the main window and the connect loop.
  links::listen(app);
  // FIXME(later modules): the notification permission request, the shortcut and the Open at
  // Login check mark join set-up here, in that order, as they are built.
  update::spawn(app);  // always the last step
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

void on_second_launch(platform::App& app, const std::vector<std::string>& arguments) {
  // FIXME(quick chat): "--quick" toggles the panel instead. Each flag a second launch
  // understands gets its own branch here, before the plain launch.
  (void)arguments;
  // A plain launch, with or without "--hidden", only brings the main window forward.
  main_window::show_main(app);
}

void on_open(platform::App& app, const std::vector<std::string>& uris) { links::open_all(app, uris); }

}  // namespace tessary::lib
