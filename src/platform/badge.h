#pragma once
// The count on the application's launcher icon (the dock or task bar shows it where it can).
#include <cstdint>
#include <optional>

#include "platform/result.h"

namespace tessary::platform {

class Badge {
 public:
  virtual ~Badge() = default;
  // Shows the count, or removes the badge when there is none. Any thread.
  virtual Result<> set_count(std::optional<std::uint32_t> count) = 0;
};

}  // namespace tessary::platform
