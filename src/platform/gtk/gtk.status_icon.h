#pragma once
// The status icon as a StatusNotifierItem on the session bus: the item and its dbusmenu are
// exported by the application's own connection and registered with the
// org.kde.StatusNotifierWatcher whenever one is on the bus (the status areas of KDE Plasma,
// GNOME's AppIndicator extension, Xfce, waybar and others run one). Without a watcher the item
// stays unregistered: nothing is shown, one line is logged. A watcher that refuses or drops the
// registration (a status area still starting owns the name before it answers) is asked again a
// few times, a little later each time.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gio/gio.h>

#include "platform/gtk/gtk.dbusmenu.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/status_icon.h"

namespace tessary::gtk {

class SniStatusIcon final : public platform::StatusIcon {
 public:
  // `id`: the application id; `icon_name`: the installed icon's name in the icon theme (its
  // picture with a dot, shown while something waits for the user, is `icon_name` + "-attention");
  // `run_role`: carries out an item's role, as the menu bar does.
  SniStatusIcon(std::string id, std::string icon_name, std::function<void(platform::MenuRole)> run_role);
  ~SniStatusIcon() override;

  platform::Result<> show(platform::StatusIconSpec spec) override;
  platform::Result<> update(platform::StatusIconState state) override;
  bool in_status_area() const override { return watcher_present_.load(); }

 private:
  static void on_method(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char* sender, const char* path,
                               const char* interface, const char* name, GError** error, gpointer self);
  static void on_watcher(GDBusConnection* bus, const char* name, const char* owner, gpointer self);
  static void on_no_watcher(GDBusConnection* bus, const char* name, gpointer self);
  void register_with_watcher();      // UI thread
  void retry_later();                // UI thread: after a failed registration
  void stop_registering();           // UI thread: the pending call and retry, if any
  void apply(const platform::StatusIconState& state);  // UI thread
  void emit(const char* signal, GVariant* parameters);
  static GVariant* pixmaps(const g_bytes_ptr& small, const g_bytes_ptr& large);
  GVariant* tooltip() const;

  std::string id_;
  std::string icon_name_;
  std::string attention_icon_name_;
  std::function<void(platform::MenuRole)> run_role_;
  platform::StatusIconCategory category_ = platform::StatusIconCategory::ApplicationStatus;
  g_bytes_ptr pixmap_32_, pixmap_64_;  // ARGB32 in network byte order, from the built-in icon
  g_bytes_ptr attention_32_, attention_64_;  // the same of the built-in icon with a dot
  std::mutex mutex_;                   // guards state_ before `show`
  platform::StatusIconState state_;
  std::function<void(const std::string&)> on_activate_;
  std::unique_ptr<DBusMenu> menu_;
  g_object_ptr<GDBusConnection> bus_;
  unsigned registration_ = 0;
  unsigned watch_ = 0;
  bool shown_ = false;
  std::atomic<bool> watcher_present_{false};  // read from any thread
  bool told_absent_ = false;
  g_object_ptr<GCancellable> cancellable_;  // the pending registration call
  unsigned retry_source_ = 0;               // the timer of the next attempt
  unsigned failed_attempts_ = 0;            // with the watcher now on the bus
};

}  // namespace tessary::gtk
