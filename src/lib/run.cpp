#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "lib/bridge.h"
#include "lib/command_line.h"
#include "lib/menu.h"
#include "lib/sandbox_setting.h"
#include "lib/wiring.h"
#include "main_window/main_window.h"
#include "permissions/permissions.h"
#include "platform/application.h"
#include "window_state/window_state.h"

namespace tessary::lib {

int run(int argc, char** argv, platform::EngineTuning engine) {
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // Before the single instance: a second launch answers these itself, like a first one.
  if (const auto answer = answer_without_starting(arguments)) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->error.c_str(), stderr);
    return answer->exit_code;
  }

  const auto sandbox = sandbox_mode(std::getenv(kSandboxVariable));
  if (!sandbox) {
    std::fputs(fmt::format("error while building the Tessary desktop shell: {}\n", sandbox.error()).c_str(), stderr);
    return EXIT_FAILURE;
  }

  platform::ApplicationSettings settings{
      .application_id = std::string(config::kApplicationId),
      .product_name = std::string(config::kProductName),
      .version = std::string(config::version()),
      .arguments = std::move(arguments),
      // The quick chat panel is placed anew at every show, never restored.
      .window_state_deny_list = {"quick"},
      .window_state_rules = window_state::rules(),
      .updater = {.endpoints = {config::updater_endpoint()},
                  .public_key = std::string(config::updater_public_key()),
                  .version = std::string(config::version())},
      .login_item_arguments = {main_window::kHiddenArgument},
      .engine = engine,
      .sandbox = {.mode = *sandbox},
  };
  // The answers to permission prompts, and the menu item that forgets them.
  auto prompts = std::make_shared<permissions::Prompts>(permissions::default_file());
  platform::ApplicationCallbacks callbacks{
      .menu_builder = build_menu,
      .on_menu_event = menu_handler(prompts),
      .on_second_launch = on_second_launch,
      .on_open = on_open,
      .on_window_event = on_window_event,
      .setup = setup,
      .on_invoke = deliver,
      .on_run_event = on_run_event,
      .on_shortcut = on_shortcut,
      .on_permission_request = permission_handler(std::move(prompts)),
  };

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

}  // namespace tessary::lib
