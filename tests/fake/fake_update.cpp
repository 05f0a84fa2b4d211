/*
 * Stands in for the dialog and updater services in tests. Dialogs are stored with their
 * completions until the test answers them. On the updater side, a successful obtain yields a
 * checker and a successful check may yield an update; both refer back to the one FakeUpdater,
 * which holds the script and the call list, so it must outlive them. Each wait sleeps on a
 * condition variable that the recording side notifies.
 */
#include "fake/fake_update.h"

#include <utility>

namespace tessary::fake {

void FakeDialogs::show(platform::MessageDialog dialog, std::function<void(bool)> completion) {
  std::lock_guard lock(mutex_);
  shown_.push_back({std::move(dialog), std::move(completion)});
  changed_.notify_all();
}

std::vector<platform::MessageDialog> FakeDialogs::shown() const {
  std::lock_guard lock(mutex_);
  std::vector<platform::MessageDialog> dialogs;
  for (const auto& entry : shown_) dialogs.push_back(entry.dialog);
  return dialogs;
}

bool FakeDialogs::wait_for_dialogs(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  // Dialogs shown before the wait count too, since the condition is tested before sleeping. False
  // means the deadline passed with fewer than `count`.
  return changed_.wait_for(lock, deadline, [&] { return shown_.size() >= count; });
}

void FakeDialogs::answer(std::size_t index, bool affirmative) {
  std::function<void(bool)> completion;
  {
    std::lock_guard lock(mutex_);
    // Copied out so it runs after the lock is released: a completion that shows another dialog
    // would otherwise deadlock on `mutex_`. The entry stays, so later indices don't shift; an
    // index not yet shown throws from `at`.
    completion = shown_.at(index).completion;
  }
  if (completion) completion(affirmative);
}

class FakeUpdate final : public platform::Update {
 public:
  FakeUpdate(FakeUpdater& owner, std::string version) : owner_(owner), version_(std::move(version)) {}
  const std::string& version() const override { return version_; }
  platform::UpdateResult<> installable() const override {
    if (owner_.not_installable) return std::unexpected(*owner_.not_installable);
    return {};
  }
  platform::UpdateResult<> download_and_install(platform::ChunkProgress on_chunk,
                                          platform::DownloadFinished on_finished) override {
    owner_.record("install " + version_);
    if (on_chunk) on_chunk(1, 1);
    if (on_finished) on_finished();
    if (owner_.install_error) return std::unexpected(*owner_.install_error);
    return {};
  }

 private:
  FakeUpdater& owner_;
  std::string version_;
};

class FakeUpdaterCheck final : public platform::Updater {
 public:
  explicit FakeUpdaterCheck(FakeUpdater& owner) : owner_(owner) {}
  platform::UpdateResult<std::unique_ptr<platform::Update>> check() override {
    owner_.record("check");
    // Blocks after recording, so a test can wait for "check" to appear, act while the check is
    // pending, then release it.
    owner_.wait_while_held();
    if (owner_.check_error) return std::unexpected(*owner_.check_error);
    // A null pointer is a success meaning nothing newer, distinct from the error above.
    if (!owner_.available) return nullptr;
    return std::make_unique<FakeUpdate>(owner_, *owner_.available);
  }

 private:
  FakeUpdater& owner_;
};

platform::UpdateResult<std::unique_ptr<platform::Updater>> FakeUpdater::obtain() {
  record("obtain");
  if (obtain_error) return std::unexpected(*obtain_error);
  return std::make_unique<FakeUpdaterCheck>(*this);
}

void FakeUpdater::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeUpdater::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

void FakeUpdater::wait_while_held() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !held_; });
}

void FakeUpdater::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

std::vector<std::string> FakeUpdater::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool FakeUpdater::wait_for_calls(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return calls_.size() >= count; });
}

}  // namespace tessary::fake
