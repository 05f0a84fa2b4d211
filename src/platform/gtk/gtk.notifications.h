#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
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
  // `desktop_id` names the desktop entry the server may show the banners under, and the installed
  // icon every banner carries (the icon is installed under the same name).
  explicit FreedesktopNotifications(std::string app_name, std::string desktop_id);
  ~FreedesktopNotifications() override;

  // Allowed when a notification server answers on the bus; not allowed when none does.
  platform::Result<bool> permission_granted() override;
  platform::Result<> show(const platform::Banner& banner) override;
  platform::Result<> listen_for_actions(std::function<void(const platform::BannerAction&)> on_action) override;

  // Ends the calls to the server in flight and refuses later ones: the shell is quitting.
  void cancel() { g_cancellable_cancel(cancellable_.get()); }

 private:
  struct OpenBanner {
    std::map<std::string, std::string> extra;
    std::function<void(const platform::BannerAction&)> on_action;
    std::string tag;
  };
  // The notification server as last asked: its unique name and whether it reads bodies as markup.
  struct Server {
    std::string owner;
    bool body_markup = false;
  };

  // Asks the server's capabilities; on failure `answered_otherwise` says a server is there and
  // may still take banners (it answered, but not with capabilities).
  platform::Result<Server> ask_server(GDBusConnection* bus, bool& answered_otherwise);
  std::optional<Server> known_server(GDBusConnection* bus);
  void remember_server(GDBusConnection* bus, Server server);
  void forget_server(const std::string& owner);
  // One Notify call to `destination` with the body as it goes on the bus; the server's id for
  // the banner, or the call's error.
  std::expected<std::uint32_t, g_error_ptr> notify(GDBusConnection* bus, const std::string& destination,
                                                   const platform::Banner& banner, const std::string& body);

  // Subscribes to the server's signals once; UI thread.
  platform::Result<> subscribe();
  static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* signal, GVariant* parameters, gpointer self);

  std::string app_name_;
  std::string desktop_id_;
  g_object_ptr<GCancellable> cancellable_{g_cancellable_new()};
  std::function<void(const platform::BannerAction&)> on_action_;  // set once, on the UI thread
  g_object_ptr<GDBusConnection> listening_bus_;
  std::vector<guint> subscriptions_;
  std::mutex mutex_;
  std::map<std::uint32_t, OpenBanner> open_banners_;  // by the server's id
  std::map<std::string, std::uint32_t> tagged_;       // the server's id of the latest banner per tag
  std::optional<Server> server_;                      // asked once per server
  GDBusConnection* server_bus_ = nullptr;             // the connection server_ was asked on; never dereferenced
};

}  // namespace tessary::gtk
