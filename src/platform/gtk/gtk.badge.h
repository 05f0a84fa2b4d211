#pragma once
#include <string>

#include "platform/badge.h"

namespace tessary::gtk {

// The launcher-entry signal (com.canonical.Unity.LauncherEntry) on the session bus, which the
// docks and task bars of KDE Plasma, Dash to Dock and Plank show as a count on the icon.
class LauncherEntryBadge final : public platform::Badge {
 public:
  // `desktop_id` is the desktop entry's file name, "app.tessary.desktop.desktop".
  explicit LauncherEntryBadge(const std::string& desktop_id);
  platform::Result<> set_count(std::optional<std::uint32_t> count) override;

 private:
  std::string app_uri_;
};

}  // namespace tessary::gtk
