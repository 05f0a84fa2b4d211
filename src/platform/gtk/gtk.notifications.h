#pragma once
#include "platform/notifications.h"

namespace tessary::gtk {

// The freedesktop notification service on the session bus.
class FreedesktopNotifications final : public platform::Notifications {
 public:
  // Allowed when a notification server answers on the bus; not allowed when none does.
  platform::Result<bool> permission_granted() override;
};

}  // namespace tessary::gtk
