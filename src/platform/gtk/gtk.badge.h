#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/badge.h"

namespace tessary::gtk {

// The launcher-entry signal (com.canonical.Unity.LauncherEntry) on the session bus, which the
// docks and task bars of KDE Plasma, Dash to Dock and Plank show as a count and a progress bar on
// the icon. Every signal carries the whole entry (count and progress), so a dock that starts late
// learns both from the next one and neither setter clears what the other set.
class LauncherEntryBadge final : public platform::Badge {
 public:
  // The entry of the application with this id: its desktop entry is "<id>.desktop", and the
  // signal leaves from the application's own object path.
  explicit LauncherEntryBadge(const std::string& application_id);
  platform::Result<> set_count(std::optional<std::uint32_t> count) override;
  platform::Result<> set_progress(std::optional<double> fraction) override;

 private:
  // Sends the entry as it stands; called with mutex_ held, so signals leave in the order set.
  platform::Result<> send();

  std::string app_uri_;
  std::string path_;
  std::mutex mutex_;
  std::optional<std::uint32_t> count_;
  std::optional<double> progress_;
};

}  // namespace tessary::gtk
