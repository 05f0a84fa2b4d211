#pragma once
// The commands granted at run time, beside the embedded capabilities the bridge reads from the
// configuration. One per running shell; any thread.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capability.h"
#include "platform/result.h"

namespace tessary::bridge {

using CapabilityList = std::vector<platform::Capability>;

class Grants {
 public:
  Grants();

  // Fails when a capability of the same identifier exists already.
  platform::Result<> add(platform::Capability capability);
  // The embedded capabilities and those added, in that order. Every bridge call asks, so this is
  // a shared snapshot, made again only when a grant is added, not a copy per call.
  std::shared_ptr<const CapabilityList> all() const;
  // Only those added.
  CapabilityList added() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CapabilityList> all_;
  std::size_t embedded_ = 0;  // how many of all_ come from the configuration; the rest were added
};

}  // namespace tessary::bridge
