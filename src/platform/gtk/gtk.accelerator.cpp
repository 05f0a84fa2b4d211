#include "platform/gtk/gtk.accelerator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "support/ascii.h"

namespace tessary::gtk {
namespace {

// Keys whose GDK name is not the character itself.
std::string key_name(const std::string& key) {
  static const std::map<std::string, std::string, std::less<>> named = {
      {"[", "bracketleft"}, {"]", "bracketright"}, {"space", "space"},   {"plus", "plus"},
      {"enter", "Return"},  {"return", "Return"},  {"esc", "Escape"},    {"escape", "Escape"},
      {"tab", "Tab"},       {"delete", "Delete"},  {"backspace", "BackSpace"},
      {",", "comma"},       {".", "period"},       {"-", "minus"},       {"=", "equal"},
      {"/", "slash"},       {";", "semicolon"},
  };
  if (auto found = named.find(ascii::lowercase(key)); found != named.end()) return found->second;
  // A letter is named in lower case: "R" is the keysym of Shift+r, which Ctrl+R does not press.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return ascii::lowercase(key);
  // GDK's own names ("F1", "Home"); a name written in another case is tried in lower case too.
  if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol) return ascii::lowercase(key);
  return key;
}

}  // namespace

platform::Result<std::string> gtk_accelerator(const std::string& accelerator) {
  static const std::map<std::string, std::string, std::less<>> kModifiers = {
      {"cmdorctrl", "<Control>"}, {"commandorcontrol", "<Control>"}, {"ctrl", "<Control>"},
      {"control", "<Control>"},   {"shift", "<Shift>"},              {"alt", "<Alt>"},
      {"option", "<Alt>"},        {"super", "<Super>"},              {"meta", "<Super>"},
  };
  std::vector<std::string> parts;
  std::string part;
  for (char c : accelerator) {
    // A "+" right after a separator (or at the start) is the key itself.
    if (c == '+' && !part.empty()) {
      parts.push_back(std::exchange(part, {}));
      continue;
    }
    part += c;
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.empty()) return platform::fail("empty accelerator");
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto found = kModifiers.find(ascii::lowercase(parts[i]));
    if (found == kModifiers.end())
      return platform::fail("unknown modifier " + parts[i] + " in accelerator " + accelerator);
    out += found->second;
  }
  const std::string key = key_name(parts.back());
  if (gdk_keyval_from_name(key.c_str()) == GDK_KEY_VoidSymbol)
    return platform::fail("unknown key " + parts.back() + " in accelerator " + accelerator);
  out += key;
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(out.c_str(), &keyval, &modifiers);
  if (keyval == 0) return platform::fail("invalid accelerator " + accelerator);
  return out;
}

}  // namespace tessary::gtk
