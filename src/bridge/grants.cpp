#include "bridge/grants.h"

#include "config/config.h"

namespace tessary::bridge {

Grants::Grants() : all_(std::make_shared<const CapabilityList>(config::capabilities())) {}

platform::Result<> Grants::add(platform::Capability capability) {
  std::lock_guard lock(mutex_);
  for (const auto& existing : added_)
    if (existing.identifier == capability.identifier)
      return platform::fail("capability " + capability.identifier + " is already defined");
  auto all = std::make_shared<CapabilityList>(*all_);
  all->push_back(capability);
  added_.push_back(std::move(capability));
  all_ = std::move(all);
  return {};
}

std::shared_ptr<const CapabilityList> Grants::all() const {
  std::lock_guard lock(mutex_);
  return all_;
}

CapabilityList Grants::added() const {
  std::lock_guard lock(mutex_);
  return added_;
}

}  // namespace tessary::bridge
