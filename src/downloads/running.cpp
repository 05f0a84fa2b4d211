#include "downloads/running.h"

#include <algorithm>
#include <cmath>

namespace tessary::downloads {

BarChange Running::begin(const std::string& file) {
  std::lock_guard lock(mutex_);
  running_[file] = Download{};
  return bar_change();
}

Running::Progress Running::progress(const std::string& file, double fraction) {
  std::lock_guard lock(mutex_);
  const auto found = running_.find(file);
  if (found == running_.end()) return {};
  Download& download = found->second;
  download.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  Progress report{.bar = bar_change()};
  // A download that is whole on its first report ends at once: a banner would only flash.
  if (!download.announced && download.fraction < 1.0) report.announce = download.announced = true;
  return report;
}

bool Running::cancel(const std::string& file) {
  std::lock_guard lock(mutex_);
  const auto found = running_.find(file);
  if (found == running_.end() || found->second.cancelling) return false;
  found->second.cancelling = true;
  return true;
}

void Running::keep(const std::string& file) {
  std::lock_guard lock(mutex_);
  if (const auto found = running_.find(file); found != running_.end()) found->second.cancelling = false;
}

Running::End Running::end(const std::string& file) {
  std::lock_guard lock(mutex_);
  End ended;
  if (const auto found = running_.find(file); found != running_.end()) {
    ended.cancelled = found->second.cancelling;
    running_.erase(found);
  }
  ended.bar = bar_change();
  return ended;
}

std::size_t Running::count() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

BarChange Running::bar_change() {
  std::optional<int> percent;
  double fill = 0;
  if (!running_.empty()) {
    // Every download weighs the same: the sizes are not always known.
    double sum = 0;
    for (const auto& [file, download] : running_) sum += download.fraction;
    fill = sum / static_cast<double>(running_.size());
    // Whole percents: WebKit reports every few kilobytes, the bar needs no more than a hundred steps.
    percent = static_cast<int>(std::floor(fill * 100.0));
  }
  if (percent == shown_percent_) return std::nullopt;
  shown_percent_ = percent;
  if (!percent) return BarChange(std::optional<double>());  // hide it
  return BarChange(std::optional<double>(fill));
}

}  // namespace tessary::downloads
