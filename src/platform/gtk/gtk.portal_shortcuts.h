#pragma once
// System-wide shortcuts through the XDG desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts on org.freedesktop.portal.Desktop, session bus): one
// session, its shortcuts bound with the user's consent; the desktop may let the user confirm or
// pick another key. Works wherever the desktop offers it, Wayland and X11 alike.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/global_shortcut.h"
#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

class PortalShortcuts {
 public:
  using Callback = std::function<void(const std::string& id, platform::ShortcutState)>;
  using Done = std::function<void(platform::Result<std::string>)>;

  explicit PortalShortcuts(Callback on_shortcut);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // See platform::GlobalShortcuts::bind_with_portal. One bind per process. UI thread.
  void bind(platform::PortalShortcut shortcut, Done done);

 private:
  // The portal answers each request with a Response signal on a Request object whose path the
  // caller can tell in advance from its token: the subscription is made before the call, so no
  // answer is missed.
  using OnResponse = void (PortalShortcuts::*)(guint32 response, GVariant* results);
  void call_with_request(const char* method, GVariant* parameters, const std::string& token, OnResponse on_response);
  void on_version(GVariant* answer, GError* error);
  void on_session(guint32 response, GVariant* results);
  void on_bound(guint32 response, GVariant* results);
  void on_signal(const char* signal, GVariant* parameters);
  void on_changed(GVariant* parameters);
  std::optional<std::string> trigger_in(GVariant* bound) const;
  void finish(platform::Result<std::string> outcome);
  void drop_request_subscription();

  Callback on_shortcut_;
  g_object_ptr<GCancellable> cancellable_{g_cancellable_new()};
  g_object_ptr<GDBusConnection> bus_;
  platform::PortalShortcut shortcut_;
  Done done_;
  OnResponse on_response_ = nullptr;
  guint request_subscription_ = 0;
  std::string session_;  // the session's object path once made
  bool bound_ = false;   // the desktop bound the shortcut
  std::vector<guint> signal_subscriptions_;
};

}  // namespace tessary::gtk
