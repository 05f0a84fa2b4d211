#pragma once
// What each of the shell's signal handlers is given: the shell and the window's label. Handlers
// find their window again by label, so one that fires while the window is being torn down finds
// nothing instead of freed memory.
#include <string>

#include <glib-object.h>

namespace tessary::gtk {

class GtkShell;

struct SignalContext {
  GtkShell* shell;
  std::string label;
};

// A context that lives as long as `owner`. One per object: a second would free the first.
SignalContext* context_for(GtkShell* shell, const std::string& label, GObject* owner);
// The context `owner` was given, or null.
SignalContext* context_of(GObject* owner);

}  // namespace tessary::gtk
