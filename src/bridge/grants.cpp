/*
 * Keeps embedded and added capabilities in one immutable list behind a shared pointer. Adding
 * builds a new list and swaps the pointer under the mutex, so a reader holding an earlier snapshot
 * keeps iterating it unchanged. Embedded entries come first, which lets embedded_ mark where the
 * added ones begin.
 */
#include "bridge/grants.h"

#include <algorithm>

#include "config/config.h"

namespace tessary::bridge {

// all_ is declared before embedded_, so it is already set when its size is read here.
Grants::Grants() : all_(std::make_shared<const CapabilityList>(config::capabilities())), embedded_(all_->size()) {}

platform::Result<> Grants::add(platform::Capability capability) {
  std::lock_guard lock(mutex_);
  const auto added = all_->begin() + static_cast<std::ptrdiff_t>(embedded_);
  if (std::any_of(added, all_->end(), [&](const auto& existing) { return existing.identifier == capability.identifier; }))
    return platform::fail("capability " + capability.identifier + " is already defined");
  auto all = std::make_shared<CapabilityList>(*all_);
  all->push_back(std::move(capability));
  all_ = std::move(all);
  return {};
}

std::shared_ptr<const CapabilityList> Grants::all() const {
  std::lock_guard lock(mutex_);
  return all_;
}

CapabilityList Grants::added() const {
  std::lock_guard lock(mutex_);
  return CapabilityList(all_->begin() + static_cast<std::ptrdiff_t>(embedded_), all_->end());
}

}  // namespace tessary::bridge
