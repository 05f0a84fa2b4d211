#pragma once
// Serves the built-in pages, compiled into the executable, under the shell's own URI scheme.
#include <webkit2/webkit2.h>

namespace tessary::gtk {

void register_builtin_scheme(WebKitWebContext* context);

}  // namespace tessary::gtk
