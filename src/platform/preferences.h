#pragma once
// The Preferences window: shows the user's settings as the core hands them over and reports
// each change the user makes. It decides nothing; the core applies a change, stores it, and
// hands the window the settings as they now are.
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

// One kept answer to a site's permission request.
struct KeptPermission {
  std::string origin;  // "https://chat.example"
  std::string kind;    // "camera", as the file names it
  bool allowed = false;
};

struct PreferencesState {
  // The quick chat shortcut in force ("Ctrl+Alt+Space"); empty for none.
  std::string shortcut;
  // Why the chosen key is not in force (the desktop refused it), or why it cannot be changed
  // here; empty when all is well.
  std::string shortcut_note;
  // The desktop binds the key (its shortcut portal): the window shows it, the desktop changes it.
  bool shortcut_fixed = false;
  bool open_at_login = false;
  bool banners = true;
  bool close_quits = false;
  double default_zoom = 1.0;
  std::vector<double> zoom_choices;
  std::vector<KeptPermission> permissions;
  std::vector<std::string> dictionaries;        // installed
  std::vector<std::string> spelling_languages;  // checked with now
};

struct PreferenceChange {
  enum class Kind {
    Shortcut,          // `text`: the new key in GTK's syntax ("<Control><Shift>F9"); "" for none
    OpenAtLogin,       // `on`
    Banners,           // `on`
    CloseQuits,        // `on`
    DefaultZoom,       // `number`
    RemovePermission,  // `text`: the origin, `kind_name`: the kind
    Spelling,          // `text`: a dictionary, `on`: checked with or not
  };
  Kind kind;
  std::string text;
  std::string kind_name;
  bool on = false;
  double number = 0;
};

class PreferencesWindow {
 public:
  virtual ~PreferencesWindow() = default;
  // Shows the window with `state`, or brings the open one forward. `on_change` runs on the UI
  // thread for each change the user makes. UI thread.
  virtual Result<> show(const PreferencesState& state, std::function<void(const PreferenceChange&)> on_change) = 0;
  // Shows `state` in the open window; nothing when none is open. UI thread.
  virtual void refresh(const PreferencesState& state) = 0;
  // Whether the window is on screen: the settings need gathering only then. UI thread.
  virtual bool showing() = 0;
};

}  // namespace tessary::platform
