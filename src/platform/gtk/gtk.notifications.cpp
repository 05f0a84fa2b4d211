#include "platform/gtk/gtk.notifications.h"

#include <gio/gio.h>

#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;

}  // namespace

platform::Result<bool> FreedesktopNotifications::permission_granted() {
  GError* raw = nullptr;
  g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr error(raw);
  if (!bus) return platform::fail(error ? error->message : "no session bus");
  // A server that is only activatable is started by this call, as it would be for a banner.
  GVariant* answer = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, nullptr);
  if (!answer) return false;
  g_variant_unref(answer);
  return true;
}

}  // namespace tessary::gtk
