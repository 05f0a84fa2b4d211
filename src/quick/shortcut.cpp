/*
 * Turns the text of a key combination into modifier bits and a key name, writes those out in two
 * notations, and picks the combinations to try. choose_shortcut runs the user's setting through
 * Accelerator::parse and turns to the two built-in texts when it is unset or does not parse. label
 * and portal_trigger walk the same table, so both name the modifiers in one fixed order, whatever
 * order the text had.
 */
#include "quick/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "support/ascii.h"

namespace tessary::quick {
namespace {

std::optional<Accelerator::Modifier> modifier_named(std::string_view name) {
  const std::string n = ascii::lowercase(name);
  if (n == "control" || n == "ctrl" || n == "ctl" || n == "primary") return Accelerator::Ctrl;
  if (n == "shift" || n == "shft") return Accelerator::Shift;
  if (n == "alt" || n == "mod1") return Accelerator::Alt;
  if (n == "super" || n == "meta") return Accelerator::Super;
  return std::nullopt;
}

// In the order the label and the trigger name them.
constexpr std::array<std::pair<Accelerator::Modifier, std::pair<const char*, const char*>>, 4> kModifierNames = {{
    {Accelerator::Ctrl, {"Ctrl", "CTRL"}},
    {Accelerator::Shift, {"Shift", "SHIFT"}},
    {Accelerator::Alt, {"Alt", "ALT"}},
    {Accelerator::Super, {"Super", "LOGO"}},
}};

constexpr std::size_t kMaxKeyName = 64;

platform::Result<Accelerator> invalid(std::string_view text, const std::string& why) {
  return platform::fail(platform::ErrorKind::Invalid, "\"" + std::string(text) + "\" is not a key combination: " + why);
}

}  // namespace

// Peels "<...>" groups off the front until something else starts, and that remainder is the key:
// "<Control><Shift>K" gives modifiers 1 | 2 = 3 and key "k".
platform::Result<Accelerator> Accelerator::parse(std::string_view gtk_text) {
  Accelerator out;
  std::string_view rest = gtk_text;
  while (!rest.empty() && rest.front() == '<') {
    const auto close = rest.find('>');
    if (close == std::string_view::npos) return invalid(gtk_text, "a modifier is not closed with \">\"");
    const auto name = rest.substr(1, close - 1);
    const auto modifier = modifier_named(name);
    if (!modifier) return invalid(gtk_text, "unknown modifier <" + std::string(name) + ">");
    // A repeated modifier sets the same bit again, so "<Alt><Alt>k" equals "<Alt>k".
    out.modifiers |= *modifier;
    rest.remove_prefix(close + 1);
  }
  if (rest.empty()) return invalid(gtk_text, "no key");
  if (rest.size() > kMaxKeyName) return invalid(gtk_text, "the key's name is too long");
  if (!std::ranges::all_of(rest, [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
    return invalid(gtk_text, "a key is named with letters, digits and \"_\" only");
  // Longer names such as "Page_Up" keep their case, since X11 key names are case-sensitive.
  out.key = rest.size() == 1 ? ascii::lowercase(rest) : std::string(rest);
  return out;
}

std::string Accelerator::label() const {
  std::string out;
  for (const auto& [modifier, names] : kModifierNames)
    if (modifiers & modifier) out += std::string(names.first) + "+";
  if (key == "space") return out + "Space";
  if (key.size() == 1) return out + static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  return out + key;
}

std::string Accelerator::portal_trigger() const {
  std::string out;
  for (const auto& [modifier, names] : kModifierNames)
    if (modifiers & modifier) out += std::string(names.second) + "+";
  return out + key;
}

ShortcutChoice choose_shortcut(const std::optional<std::string>& setting) {
  ShortcutChoice choice;
  // Tested before parsing: parse would fail on "" with "no key", and the built-in keys would then
  // be used although the user wants none.
  if (setting && setting->empty()) {
    choice.none_reason = "turned off by the setting \"shortcut\"";
    return choice;
  }
  if (setting) {
    if (auto chosen = Accelerator::parse(*setting)) {
      choice.keys.push_back(std::move(*chosen));
      return choice;
    } else {
      // No return here: the problem is kept for the caller and the built-in keys below still
      // apply.
      choice.setting_problem = chosen.error().message;
    }
  }
  // The shell's own two are always well formed.
  choice.keys.push_back(*Accelerator::parse(kPreferredShortcut));
  choice.keys.push_back(*Accelerator::parse(kFallbackShortcut));
  return choice;
}

}  // namespace tessary::quick
