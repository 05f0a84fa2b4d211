#pragma once
// Accelerators as the shell writes them ("CmdOrCtrl+Shift+C", "Alt+Space") turned into GTK's
// notation ("<Control><Shift>c", "<Alt>space"), for menu items and system-wide shortcuts alike.
#include <string>

#include "platform/result.h"

namespace tessary::gtk {

// Modifiers are matched without regard to case; an unknown modifier or key is an error.
platform::Result<std::string> gtk_accelerator(const std::string& accelerator);

}  // namespace tessary::gtk
