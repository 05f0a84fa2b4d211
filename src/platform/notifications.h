#pragma once
// The desktop notification service.
#include "platform/result.h"

namespace tessary::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Whether banners may be posted: a notification server is present and answering.
  virtual Result<bool> permission_granted() = 0;
};

}  // namespace tessary::platform
