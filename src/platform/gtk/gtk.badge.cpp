#include "platform/gtk/gtk.badge.h"

#include <algorithm>

#include <gio/gio.h>

#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

// The object path GApplication gives an application id ("a.b-c" is "/a/b_c"). Listeners match
// the interface and member on any path; this one is the application's own.
std::string object_path_of(const std::string& application_id) {
  std::string path = "/" + application_id;
  std::ranges::replace(path, '.', '/');
  std::ranges::replace(path, '-', '_');
  return path;
}

}  // namespace

LauncherEntryBadge::LauncherEntryBadge(const std::string& application_id)
    : app_uri_("application://" + application_id + ".desktop"), path_(object_path_of(application_id) + "/LauncherEntry") {}

platform::Result<> LauncherEntryBadge::set_count(std::optional<std::uint32_t> count) {
  std::lock_guard lock(mutex_);
  count_ = count;
  return send();
}

platform::Result<> LauncherEntryBadge::set_progress(std::optional<double> fraction) {
  std::lock_guard lock(mutex_);
  progress_ = fraction ? std::optional(std::clamp(*fraction, 0.0, 1.0)) : std::nullopt;
  return send();
}

platform::Result<> LauncherEntryBadge::send() {
  GError* raw = nullptr;
  g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr error(raw);
  if (!bus) return platform::fail(error ? error->message : "no session bus");

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count_.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count_.has_value()));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(progress_.value_or(0.0)));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(progress_.has_value()));
  // The signal goes out to every listener; GDBus queues it, so this never waits on the bus.
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, path_.c_str(), kInterface, "Update",
                                     g_variant_new("(sa{sv})", app_uri_.c_str(), &properties), &raw)) {
    error.reset(raw);
    return platform::fail(error ? error->message : "the launcher entry signal was not sent");
  }
  return {};
}

}  // namespace tessary::gtk
