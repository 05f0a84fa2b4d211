#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <gio/gio.h>

#include "platform/gtk/gtk.ptr.h"
#include "platform/notifications.h"

namespace tessary::gtk {

// The freedesktop notification service on the session bus. The server knows nothing of a
// banner's extra data, so the shell keeps it by the id the server gave the banner until the
// banner closes; an action on a banner that is not one of ours is not reported. A banner with an
// action handler of its own reports there; the others report to the application-wide listener.
class FreedesktopNotifications final : public platform::Notifications {
 public:
  // `desktop_id` names the desktop entry the server may show the banners under.
  explicit FreedesktopNotifications(std::string app_name, std::string desktop_id);
  ~FreedesktopNotifications() override;

  // Allowed when a notification server answers on the bus; not allowed when none does.
  platform::Result<bool> permission_granted() override;
  platform::Result<> show(const platform::Banner& banner) override;
  platform::Result<> listen_for_actions(std::function<void(const platform::BannerAction&)> on_action) override;

 private:
  struct OpenBanner {
    std::map<std::string, std::string> extra;
    std::function<void(const platform::BannerAction&)> on_action;
  };

  // Subscribes to the server's signals once; UI thread.
  platform::Result<> subscribe();
  static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);

  std::string app_name_;
  std::string desktop_id_;
  std::function<void(const platform::BannerAction&)> on_action_;  // set once, on the UI thread
  g_object_ptr<GDBusConnection> listening_bus_;
  std::vector<guint> subscriptions_;
  std::mutex mutex_;
  std::map<std::uint32_t, OpenBanner> open_banners_;  // by the server's id
};

}  // namespace tessary::gtk
