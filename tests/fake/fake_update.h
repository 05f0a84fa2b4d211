#pragma once
// Recording fakes of the dialog and updater services, scripted by the test. Thread-safe.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/updater.h"

namespace tessary::fake {

class FakeDialogs final : public platform::Dialogs {
 public:
  struct Shown {
    platform::MessageDialog dialog;
    std::function<void(bool)> completion;
  };

  void show(platform::MessageDialog dialog, std::function<void(bool)> completion) override;

  std::vector<platform::MessageDialog> shown() const;
  bool wait_for_dialogs(std::size_t count, std::chrono::milliseconds deadline) const;
  // Answers the `index`th dialog as the user would (true: the affirmative or OK button).
  void answer(std::size_t index, bool affirmative);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Shown> shown_;
};

// The updater service as a script: what obtain, check and the install answer. Every call is
// recorded ("obtain", "check", "install 1.2.3"); installable() is not.
class FakeUpdater final : public platform::UpdaterService {
 public:
  bool configured() const override { return has_configuration; }
  platform::UpdateResult<std::unique_ptr<platform::Updater>> obtain() override;

  bool has_configuration = true;
  std::optional<platform::UpdateError> obtain_error;
  std::optional<platform::UpdateError> check_error;
  std::optional<std::string> available;  // the version check announces; nothing newer when unset
  std::optional<platform::UpdateError> not_installable;  // what the update's installable() answers
  std::optional<platform::UpdateError> install_error;

  // While held, check blocks (after recording itself) until `release`.
  void hold();
  void release();

  std::vector<std::string> calls() const;
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds deadline) const;

 private:
  friend class FakeUpdaterCheck;
  friend class FakeUpdate;
  void record(std::string call);
  void wait_while_held();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool held_ = false;
};

}  // namespace tessary::fake
