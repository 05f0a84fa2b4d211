#pragma once
// The count and the progress bar on the application's launcher icon (the dock or task bar shows
// them where it can). Each is set on its own and keeps its value while the other changes.
#include <cstdint>
#include <optional>

#include "platform/result.h"

namespace tessary::platform {

class Badge {
 public:
  virtual ~Badge() = default;
  // Shows the count, or removes the badge when there is none. Any thread.
  virtual Result<> set_count(std::optional<std::uint32_t> count) = 0;
  // Shows a progress bar filled to `fraction` (0 to 1), or removes it when there is none. Any thread.
  virtual Result<> set_progress(std::optional<double> fraction) = 0;
};

}  // namespace tessary::platform
