#include "bridge/grants.h"

#include "config/config.h"

namespace tessary::bridge {

platform::Result<> Grants::add(platform::Capability capability) {
  std::lock_guard lock(mutex_);
  for (const auto& existing : added_)
    if (existing.identifier == capability.identifier)
      return platform::fail("capability " + capability.identifier + " is already defined");
  added_.push_back(std::move(capability));
  return {};
}

std::vector<platform::Capability> Grants::all() const {
  auto grants = config::capabilities();
  std::lock_guard lock(mutex_);
  grants.insert(grants.end(), added_.begin(), added_.end());
  return grants;
}

std::vector<platform::Capability> Grants::added() const {
  std::lock_guard lock(mutex_);
  return added_;
}

}  // namespace tessary::bridge
