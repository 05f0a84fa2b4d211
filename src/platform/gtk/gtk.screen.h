#pragma once
#include "platform/screen.h"

namespace tessary::gtk {

// Monitors and the pointer as GDK reports them (in its logical unit), scaled to physical pixels.
class GtkScreen final : public platform::Screen {
 public:
  platform::Result<platform::Position> pointer_position() override;
  platform::Result<std::optional<platform::Monitor>> monitor_from_point(platform::Position point) override;
  platform::Result<std::optional<platform::Monitor>> primary_monitor() override;
};

}  // namespace tessary::gtk
