#pragma once
// The application on GTK: a GtkApplication that is unique on the D-Bus session bus, one shared
// WebKit context, and the services the core is given.
#include <atomic>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/application.h"
#include "platform/curl/curl_http_client.h"
#include "platform/gtk/gtk.login_item.h"
#include "platform/gtk/gtk.menu.h"
#include "platform/gtk/gtk.notifications.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.url_opener.h"
#include "platform/gtk/gtk.window_state.h"
#include "platform/thread_pool.h"

namespace tessary::gtk {

class GtkApp final : public platform::App, public platform::Application {
 public:
  GtkApp(platform::ApplicationSettings settings, platform::ApplicationCallbacks callbacks);
  ~GtkApp() override;

  platform::Result<> build();
  int run() override;

  platform::WindowShell& shell() override { return *shell_; }
  platform::HttpClient& http() override { return http_; }
  platform::Notifications& notifications() override { return notifications_; }
  platform::TaskPool& pool() override { return pool_; }
  platform::UrlOpener& url_opener() override { return url_opener_; }
  platform::Menus& menus() override { return *menus_; }
  platform::LoginItem& login_item() override { return *login_item_; }
  const std::vector<std::string>& arguments() const override { return settings_.arguments; }
  platform::Result<> add_capability(platform::Capability capability) override;
  std::vector<platform::Capability> capabilities() const override;
  void restart() override;

 private:
  static void on_activate(GApplication* application, gpointer self);
  static void on_shutdown(GApplication* application, gpointer self);
  static void on_startup(GApplication* application, gpointer self);

  platform::ApplicationSettings settings_;
  platform::ApplicationCallbacks callbacks_;
  g_object_ptr<GtkApplication> application_;
  g_object_ptr<WebKitWebContext> web_context_;
  std::unique_ptr<WindowStateStore> window_state_;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<GtkMenus> menus_;
  std::unique_ptr<AutostartLoginItem> login_item_;
  curl::CurlHttpClient http_;
  FreedesktopNotifications notifications_;
  platform::ThreadPool pool_{2};
  GioUrlOpener url_opener_;
  mutable std::mutex capabilities_mutex_;
  std::vector<platform::Capability> capabilities_;
  bool ready_ = false;
  std::atomic<bool> restart_requested_{false};
  std::string executable_;  // resolved at start-up: an update may replace the file behind it
  int exit_code_ = 0;
};

}  // namespace tessary::gtk
