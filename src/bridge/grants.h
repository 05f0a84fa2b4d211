#pragma once
// The commands granted at run time, beside the embedded capabilities the bridge reads from the
// configuration. One per running shell; any thread.
#include <mutex>
#include <vector>

#include "platform/capability.h"
#include "platform/result.h"

namespace tessary::bridge {

class Grants {
 public:
  // Fails when a capability of the same identifier exists already.
  platform::Result<> add(platform::Capability capability);
  // The embedded capabilities and those added, in that order.
  std::vector<platform::Capability> all() const;
  // Only those added.
  std::vector<platform::Capability> added() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Capability> added_;
};

}  // namespace tessary::bridge
