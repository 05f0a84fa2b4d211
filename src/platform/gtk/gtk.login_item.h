#pragma once
// The login item on Linux: an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/<app id>.desktop",
// that starts the installed executable with the launch arguments. Enabled means the entry exists
// and is not switched off (Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false); it is read
// from the file every time.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/login_item.h"

namespace tessary::gtk {

// An Exec value that runs `program` with `arguments` exactly: every word quoted, the characters
// the quoting reserves escaped, "%" doubled. Fails for text an entry cannot carry (a line break).
platform::Result<std::string> exec_line(const std::string& program, const std::vector<std::string>& arguments);

class AutostartLoginItem final : public platform::LoginItem {
 public:
  // What the entry says of the application: sessions that list their autostart programs show the
  // name, comment and icon.
  struct Entry {
    std::string name;
    std::string comment;
    std::string icon;  // an installed icon's name
  };
  AutostartLoginItem(std::filesystem::path entry, Entry about, std::string executable,
                     std::vector<std::string> arguments);

  platform::Result<bool> is_enabled() override;
  platform::Result<> enable() override;
  platform::Result<> disable() override;

 private:
  std::filesystem::path entry_;
  Entry about_;
  std::string executable_;
  std::vector<std::string> arguments_;
};

}  // namespace tessary::gtk
