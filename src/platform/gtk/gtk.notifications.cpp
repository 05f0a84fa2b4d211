#include "platform/gtk/gtk.notifications.h"

#include <utility>

#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Banners whose close the server never reported are forgotten beyond this many.
constexpr std::size_t kRememberedBanners = 256;

platform::Result<g_object_ptr<GDBusConnection>> session_bus() {
  GError* raw = nullptr;
  g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr error(raw);
  if (!bus) return platform::fail(error ? error->message : "no session bus");
  return bus;
}

std::string message_of(GError* raw) {
  g_error_ptr error(raw);
  if (!error) return "no answer";
  g_dbus_error_strip_remote_error(error.get());
  return error->message;
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(std::string app_name, std::string desktop_id)
    : app_name_(std::move(app_name)), desktop_id_(std::move(desktop_id)) {}

FreedesktopNotifications::~FreedesktopNotifications() {
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(listening_bus_.get(), id);
}

platform::Result<bool> FreedesktopNotifications::permission_granted() {
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  // A server that is only activatable is started by this call, as it would be for a banner.
  GVariant* answer = g_dbus_connection_call_sync(
      bus->get(), kName, kPath, kName, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, nullptr);
  if (!answer) return false;
  g_variant_unref(answer);
  return true;
}

platform::Result<> FreedesktopNotifications::show(const platform::Banner& banner) {
  // A banner's own handler must be listening before the server can report a click on it.
  if (banner.on_action)
    if (auto listening = run_on_ui([this] { return subscribe(); }); !listening) return listening;
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());

  // The "default" action is the click on the banner itself; servers do not draw it as a button.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_id_.c_str()));

  GError* raw = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus->get(), kName, kPath, kName, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", banner.title.c_str(), banner.body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, &raw);
  if (!answer) return platform::fail(message_of(raw));
  guint32 id = 0;
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);

  std::lock_guard lock(mutex_);
  open_banners_[id] = OpenBanner{banner.extra, banner.on_action};
  while (open_banners_.size() > kRememberedBanners) open_banners_.erase(open_banners_.begin());
  return {};
}

platform::Result<> FreedesktopNotifications::listen_for_actions(
    std::function<void(const platform::BannerAction&)> on_action) {
  return run_on_ui([this, &on_action]() -> platform::Result<> {
    on_action_ = std::move(on_action);
    return subscribe();
  });
}

platform::Result<> FreedesktopNotifications::subscribe() {
  // Signals are delivered in the main context of the thread that subscribes: the UI thread's.
  if (listening_bus_) return {};
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  listening_bus_ = std::move(*bus);
  // Matching on the well-known name makes GDBus deliver only what its current owner sends:
  // another client on the bus cannot fake a click.
  for (const char* signal : {"ActionInvoked", "NotificationClosed"})
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        listening_bus_.get(), kName, kName, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        this, nullptr));
  return {};
}

void FreedesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                         const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<FreedesktopNotifications*>(data);
  const std::string_view name = signal;
  guint32 id = 0;
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::lock_guard lock(self->mutex_);
    self->open_banners_.erase(id);
    return;
  }
  if (name != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  const char* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  platform::BannerAction report{.action = action};
  std::function<void(const platform::BannerAction&)> owner;
  {
    std::lock_guard lock(self->mutex_);
    const auto found = self->open_banners_.find(id);
    if (found == self->open_banners_.end()) return;  // another application's banner
    report.extra = found->second.extra;
    owner = found->second.on_action;
  }
  // Called without the lock: a handler may post another banner.
  if (owner) return owner(report);
  if (self->on_action_) self->on_action_(report);
}

}  // namespace tessary::gtk
