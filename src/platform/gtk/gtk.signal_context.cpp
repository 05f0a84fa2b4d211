#include "platform/gtk/gtk.signal_context.h"

#include <memory>

namespace tessary::gtk {

SignalContext* context_for(GtkShell* shell, const std::string& label, GObject* owner) {
  auto owned = std::make_unique<SignalContext>(SignalContext{shell, label});
  auto* raw = owned.get();
  g_object_set_data_full(owner, "tessary-signal-context", owned.release(),
                         [](gpointer d) { std::unique_ptr<SignalContext>(static_cast<SignalContext*>(d)); });
  return raw;
}

}  // namespace tessary::gtk
