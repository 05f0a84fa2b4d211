#pragma once
// The context menu of every window of the shell: what it offers and what its own items do.
#include <vector>

#include "page/context_menu.h"
#include "platform/app.h"
#include "platform/context_menu.h"

namespace tessary::context_menu {

// The context menu of a window at `place`: page::context_menu, offering "Open Link in Browser"
// for the links browser::open_in_browser hands on, and the inspector never.
std::vector<platform::ContextMenuEntry> on_context_menu(const platform::ContextMenuRequest& request,
                                                        page::MenuPlace place);

// A chosen shell item: the link to the system browser, Back and Forward through the page's own
// history, Reload of the window's page. The main window's Reload is not this one: it goes through
// the connect loop (main_window).
void on_context_command(platform::App& app, platform::ContextCommand command,
                        const platform::ContextMenuRequest& request);

}  // namespace tessary::context_menu
