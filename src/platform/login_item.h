#pragma once
// The login item: starts the application when the user logs in, with the launch arguments the
// application was built with. Its state is the system's; nothing here caches it.
#include "platform/result.h"

namespace tessary::platform {

class LoginItem {
 public:
  virtual ~LoginItem() = default;

  virtual Result<bool> is_enabled() = 0;
  virtual Result<> enable() = 0;
  virtual Result<> disable() = 0;
};

}  // namespace tessary::platform
