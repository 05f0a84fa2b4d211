#pragma once
// Which key summons the quick chat panel: the user's setting or the shell's own choice, and the
// same key as GTK writes it, as menus and the log show it, and as the desktop's shortcut portal
// takes it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "support/i18n.h"

namespace tessary::quick {

// A key combination: modifiers and one key.
struct Accelerator {
  enum Modifier : unsigned { Ctrl = 1, Shift = 2, Alt = 4, Super = 8 };

  unsigned modifiers = 0;
  std::string key;  // the key's X11/xkbcommon name: "space", "k", "F12", "Page_Up"

  // GTK's syntax: "<Alt>space", "<Control><Shift>k"; modifier names without regard to case
  // ("<Primary>" and "<Ctrl>" are Control, "<Mod1>" is Alt, "<Meta>" is Super). Fails (kind
  // Invalid) on an unknown modifier, no key, or a key name with other than letters, digits and
  // underscores. A single letter is taken in lower case, as the key that types it.
  static platform::Result<Accelerator> parse(std::string_view gtk_text);

  // "Ctrl+Alt+Space": as the menu and the log show it and the global-shortcut service takes it.
  std::string label() const;
  // "CTRL+ALT+space": the trigger syntax of the freedesktop shortcuts specification, which the
  // desktop's GlobalShortcuts portal takes as the preferred trigger.
  std::string portal_trigger() const;

  bool operator==(const Accelerator&) const = default;
};

// The shortcut's id with the desktop's portal.
inline constexpr const char* kShortcutId = "quick-chat";
// What the desktop shows the user next to it.
inline constexpr const char* kShortcutDescription = i18n::N_("Ask Tessary");

// Alt+Space, the key the panel is known by; but the window menu's key on most desktops (openbox,
// GNOME, Xfce, MATE, Cinnamon) and KRunner's on KDE, so a grab of it is refused there.
inline constexpr const char* kPreferredShortcut = "<Alt>space";
// Tried when that grab is refused: a combination no stock desktop binds (docs/shortcut.md).
inline constexpr const char* kFallbackShortcut = "<Control><Alt>space";

struct ShortcutChoice {
  // The keys to try, in order; the portal is offered the first. Empty: no shortcut.
  std::vector<Accelerator> keys;
  std::string none_reason;      // why there is none, when `keys` is empty
  std::string setting_problem;  // why the setting was not taken (the shell's own choice is used)
};

// From the "shortcut" setting: unset, Alt+Space and then the fallback; "" none; a key
// combination that key alone (a key the user chose is never swapped for another); anything else
// is reported and the shell's own choice is used.
ShortcutChoice choose_shortcut(const std::optional<std::string>& setting);

}  // namespace tessary::quick
