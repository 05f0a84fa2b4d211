/*
 * Builds a window's context menu and carries out the command chosen from it, keeping no state
 * between the two: each handler parses the link anew from its request, and page commands find
 * their window by label.
 */
#include "context_menu/context_menu.h"

#include "browser/browser.h"
#include "support/log.h"
#include "support/log_redact.h"
#include "support/url.h"

namespace tessary::context_menu {
namespace {

log::Logger& logger() { return log::get(log::Target::Popups); }

}  // namespace

std::vector<platform::ContextMenuEntry> on_context_menu(const platform::ContextMenuRequest& request,
                                                        page::MenuPlace place) {
  const auto link = url::Url::parse(request.link_url);
  // The order matters: `link` is dereferenced only after it is known to have parsed, so an
  // unparsable address counts as not leaving the shell.
  return page::context_menu(request, {.place = place,
                                      .link_leaves_shell = request.on_link && link && browser::leaves_shell(*link),
                                      .developer_tools = page::kDeveloperTools});
}

void on_context_command(platform::App& app, platform::ContextCommand command,
                        const platform::ContextMenuRequest& request) {
  // Handled before the window lookup, so the link still opens when its window is gone.
  if (command == platform::ContextCommand::OpenLinkInBrowser) {
    const auto link = url::Url::parse(request.link_url);
    logger().info("context menu -> system browser: {}", log::redact(request.link_url));
    if (link)
      browser::open_in_browser(app, *link);
    else
      logger().warn("could not open {}: {}", log::redact(request.link_url), "not a URL");
    return;
  }
  auto window = app.shell().window(request.window_label);
  // Without a window under that label the command is dropped silently.
  if (!window) return;
  // Whatever is neither Reload nor Back runs "history.forward()", so a new command needs its own
  // branch.
  platform::Result<> done =
      command == platform::ContextCommand::Reload ? window->reload()
                                                  : window->eval(command == platform::ContextCommand::Back
                                                                     ? "history.back()"
                                                                     : "history.forward()");
  if (!done) logger().warn("{}: context menu action failed: {}", request.window_label, done.error().message);
}

}  // namespace tessary::context_menu
