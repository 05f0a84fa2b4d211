/*
 * Ties a SignalContext to a GObject under one fixed key: context_for stores it with a destroy
 * function that deletes it along with the owner's data, and context_of looks it up by the same
 * key.
 */
#include "platform/gtk/gtk.signal_context.h"

#include <memory>

namespace tessary::gtk {

namespace {

constexpr char kKey[] = "tessary-signal-context";

}  // namespace

SignalContext* context_for(GtkShell* shell, const std::string& label, GObject* owner) {
  auto owned = std::make_unique<SignalContext>(SignalContext{shell, label});
  auto* raw = owned.get();
  g_object_set_data_full(owner, kKey, owned.release(),
                         [](gpointer d) { std::unique_ptr<SignalContext>(static_cast<SignalContext*>(d)); });
  return raw;
}

SignalContext* context_of(GObject* owner) { return static_cast<SignalContext*>(g_object_get_data(owner, kKey)); }

}  // namespace tessary::gtk
