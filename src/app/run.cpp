#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "app/command_line.h"
#include "app/sandbox_setting.h"
#include "app/wiring.h"
#include "config/names.h"
#include "main_window/main_window.h"
#include "platform/application.h"
#include "permissions/permissions.h"
#include "settings/settings.h"
#include "support/i18n.h"
#include "window_state/window_state.h"

namespace tessary::app {

int run(int argc, char** argv, StartOptions options) {
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Before the single instance: a second launch answers these itself, like a first one.
  if (const auto answer = answer_without_starting(arguments)) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->error.c_str(), stderr);
    return answer->exit_code;
  }

  // The user's language, before the first text is made (the menu, the About dialog's). The
  // catalogue lies beside the executable as it really is: a link to it (the build's
  // build/tessary, one on the PATH) does not move it.
  std::error_code unreadable;
  i18n::set_up(std::filesystem::read_symlink("/proc/self/exe", unreadable));

  const auto sandbox = sandbox_mode(std::getenv(kSandboxVariable));
  if (!sandbox) {
    std::fputs(fmt::format("error while building the Tessary desktop shell: {}\n", sandbox.error().message).c_str(), stderr);
    return EXIT_FAILURE;
  }

  platform::ApplicationSettings settings{
      .application_id = std::string(config::kApplicationId),
      .product_name = std::string(config::kProductName),
      .description = std::string(config::kDescription),
      .version = std::string(config::version()),
      .about = config::about(),
      .arguments = std::move(arguments),
      // The quick chat panel is placed anew at every show, never restored.
      .window_state_deny_list = {window_labels::kQuick},
      .window_state_rules = window_state::rules(),
      .updater = {.endpoints = {config::updater_endpoint()},
                  .public_key = std::string(config::updater_public_key()),
                  .version = std::string(config::version())},
      .login_item_arguments = {flags::kHidden},
      .engine = options.engine,
      .sandbox = {.mode = *sandbox},
  };
  if (options.adjust_settings) options.adjust_settings(settings);

  // The core outlives the application: its threads are stopped and joined by the exit, while
  // the services they use still exist, and the callbacks refer to it until the loop has ended.
  Core core(std::move(options.timing), permissions::default_file(), settings::default_file());
  auto callbacks = app::callbacks(core);
  if (options.before_setup || options.after_setup) {
    callbacks.setup = [&core, setup = std::move(callbacks.setup), before = std::move(options.before_setup),
                       after = std::move(options.after_setup)](platform::App& app) -> platform::Result<> {
      if (before) before(core, app);
      auto done = setup(app);
      if (done && after) after(core, app);
      return done;
    };
  }

  // The single instance comes first: a second launch hands over here and opens no log, display
  // or web context; the first instance then opens the log sink and the rest.
  auto application = platform::build_application(std::move(settings), std::move(callbacks));
  if (!application) {
    std::fputs(fmt::format("error while building the Tessary desktop shell: {}\n",
                           application.error().message).c_str(), stderr);
    return EXIT_FAILURE;
  }
  return (*application)->run();
}

}  // namespace tessary::app
