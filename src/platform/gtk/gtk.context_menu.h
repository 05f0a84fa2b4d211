#pragma once
// WebKit's context menu through the core: the stock items as neutral kinds, the menu rebuilt from
// the core's answer, the shell's own items as actions that call the window's handler back.
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk.shell.h"

namespace tessary::gtk {

// Routes every context menu of `view` through the handlers of the window labelled `label`,
// looked up at each menu, so a menu of a closing window changes nothing. UI thread.
void route_context_menu(WebKitWebView* view, GtkShell& shell, const std::string& label);

}  // namespace tessary::gtk
