#pragma once
// The running shell's core state in one object: the connect loop, the update schedule, the quick
// panel, the permission prompts, the pop-up labels, the run-time grants and the user's settings. Made before the
// application starts, handed to every callback, stopped by the exit before the services go.
#include <filesystem>
#include <optional>
#include <string>

#include "connect/connect.h"
#include "bridge/grants.h"
#include "permissions/permissions.h"
#include "popups/popups.h"
#include "quick/quick.h"
#include "settings/settings.h"
#include "update/update.h"

namespace tessary::app {

// The quick chat key as set-up or the Preferences window left it.
struct ShortcutInForce {
  std::optional<std::string> shown;  // "Ctrl+Alt+Space"; none when no key is in force
  std::string why;                   // why none is (or the chosen one is not) in force
  bool by_portal = false;            // the desktop bound it: it is the desktop's to change
};

struct Core {
  // `timing`: the connect loop's, shorter in tests. `permissions_file`: where the answers to
  // permission prompts are kept (empty: in memory only). `settings_path`: the user's settings,
  // read by set-up (empty: the defaults).
  explicit Core(connect::Timing timing = {},
                std::filesystem::path permissions_file = permissions::default_file(),
                std::filesystem::path settings_path = {});
  ~Core() { stop(); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Ends every thread of the core's and waits for them; the shell's exit calls it once the
  // services' own requests have been cancelled, so it returns within about a second.
  void stop();

  connect::Loop connect;
  update::Schedule updates;
  quick::Panel quick;
  popups::Labels popups;
  permissions::Prompts prompts;
  bridge::Grants grants;
  const std::filesystem::path settings_file;
  settings::Settings settings;  // as set-up read them and the Preferences window changed them
  ShortcutInForce shortcut;     // UI thread
};

}  // namespace tessary::app
