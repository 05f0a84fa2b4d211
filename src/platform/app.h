#pragma once
// The application handle every callback receives: the services the backend offers.
#include <string>
#include <vector>

#include "platform/badge.h"
#include "platform/dialogs.h"
#include "platform/downloads.h"
#include "platform/global_shortcut.h"
#include "platform/http_client.h"
#include "platform/login_item.h"
#include "platform/menu.h"
#include "platform/notifications.h"
#include "platform/preferences.h"
#include "platform/result.h"
#include "platform/screen.h"
#include "platform/spelling.h"
#include "platform/status_icon.h"
#include "platform/task_pool.h"
#include "platform/url_opener.h"
#include "platform/updater.h"
#include "platform/window_shell.h"

namespace tessary::platform {

class App {
 public:
  virtual ~App() = default;

  virtual WindowShell& shell() = 0;
  virtual HttpClient& http() = 0;
  virtual Notifications& notifications() = 0;
  virtual TaskPool& pool() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual UpdaterService& updater() = 0;
  virtual Screen& screen() = 0;
  virtual GlobalShortcuts& shortcuts() = 0;
  virtual Badge& badge() = 0;
  virtual Menus& menus() = 0;
  virtual LoginItem& login_item() = 0;
  virtual StatusIcon& status_icon() = 0;
  virtual Downloads& downloads() = 0;
  virtual PreferencesWindow& preferences() = 0;
  virtual Spelling& spelling() = 0;

  // The process's command-line arguments, program name excluded.
  virtual const std::vector<std::string>& arguments() const = 0;
  // The URIs that started the application (arguments with a URI scheme, such as a link the
  // desktop opened with it), in order. Later ones reach `ApplicationCallbacks::on_open`.
  virtual std::vector<std::string> launch_uris() const = 0;

  // Ends the application through its normal exit path (window state saved, logs flushed, the
  // single-instance name released), then starts the installed executable again with the same
  // arguments, less the URIs that started this process (they are not opened twice). Returns at
  // once; any thread.
  virtual void restart() = 0;
  // Ends the application through its normal exit path, as the menu's Quit does. Returns at once;
  // any thread.
  virtual void quit() = 0;
};

}  // namespace tessary::platform
