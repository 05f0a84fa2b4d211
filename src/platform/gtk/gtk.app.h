#pragma once
// The application on GTK: a GtkApplication that is unique on the D-Bus session bus, one shared
// WebKit context, and the services the core is given. The single instance is registered before
// anything else; a second launch hands its arguments over (URIs as GApplication "open", the rest
// through the "second-launch" action) and ends without touching the display.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/application.h"
#include "platform/curl/curl_http_client.h"
#include "platform/gtk/gtk.dialogs.h"
#include "platform/gtk/gtk.downloads.h"
#include "platform/gtk/gtk.badge.h"
#include "platform/gtk/gtk.login_item.h"
#include "platform/gtk/gtk.menu.h"
#include "platform/gtk/gtk.notifications.h"
#include "platform/gtk/gtk.proxy_lookup.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.screen.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.url_opener.h"
#include "platform/gtk/gtk.shortcut.h"
#include "platform/gtk/gtk.status_icon.h"
#include "platform/gtk/gtk.window_state.h"
#include "platform/gtk/gtk.settings_window.h"
#include "platform/gtk/gtk.spelling.h"
#include "platform/thread_pool.h"
#include "platform/updater/updater_service.h"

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
  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::UpdaterService& updater() override { return *updater_; }
  platform::Screen& screen() override { return screen_; }
  platform::GlobalShortcuts& shortcuts() override { return shortcuts_; }
  platform::Badge& badge() override { return badge_; }
  platform::Menus& menus() override { return *menus_; }
  platform::LoginItem& login_item() override { return *login_item_; }
  platform::StatusIcon& status_icon() override { return status_icon_; }
  platform::Downloads& downloads() override { return *downloads_; }
  platform::PreferencesWindow& preferences() override { return preferences_; }
  platform::Spelling& spelling() override { return spelling_; }
  const std::vector<std::string>& arguments() const override { return settings_.arguments; }
  std::vector<std::string> launch_uris() const override { return launch_uris_; }
  void restart() override;
  void quit() override;

 private:
  // Hands this launch over to the first instance; the caller then returns without a loop.
  void hand_over();
  platform::Result<> start_primary();
  static void on_activate(GApplication* application, gpointer self);
  static void on_open(GApplication* application, GFile** files, gint count, gchar* hint, gpointer self);
  static void on_second_launch_action(GSimpleAction* action, GVariant* arguments, gpointer self);
  static void on_shutdown(GApplication* application, gpointer self);
  void release_single_instance();
  [[noreturn]] void exec_again();

  platform::ApplicationSettings settings_;
  platform::ApplicationCallbacks callbacks_;
  g_object_ptr<GtkApplication> application_;
  g_object_ptr<WebKitWebContext> web_context_;
  std::unique_ptr<WindowStateStore> window_state_;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<WebKitDownloads> downloads_;
  std::unique_ptr<GtkMenus> menus_;
  std::unique_ptr<AutostartLoginItem> login_item_;
  GioProxyLookup proxies_;  // before the HTTP client and the updater, which use it
  curl::CurlHttpClient http_{&proxies_};
  FreedesktopNotifications notifications_;
  GtkScreen screen_;
  GtkShortcuts shortcuts_;
  LauncherEntryBadge badge_;
  SniStatusIcon status_icon_;
  platform::ThreadPool pool_{2};
  GioUrlOpener url_opener_;
  GtkDialogs dialogs_;
  GtkSettingsWindow preferences_;
  WebKitSpelling spelling_;
  std::unique_ptr<updater::UpdaterService> updater_;  // made once the executable is known
  std::vector<std::string> launch_uris_;
  bool remote_ = false;
  bool ready_ = false;
  bool compositing_turned_off_ = false;  // by this process, for a software-only renderer
  std::atomic<bool> restart_requested_{false};
  std::string executable_;  // resolved at start-up: an update may replace the file behind it
  int exit_code_ = 0;
};

}  // namespace tessary::gtk
