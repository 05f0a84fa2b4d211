#pragma once
// The downloads under way: how far each has come, what the launcher icon's progress bar shows for
// all of them together, which ones were announced with a "Downloading…" banner and which ones the
// user asked to stop. Bookkeeping only: the caller makes the platform calls it answers with.
// Thread-safe.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tessary::downloads {

// A change of the progress bar: its new fill (0 to 1), or nothing to hide it.
using BarChange = std::optional<std::optional<double>>;

class Running {
 public:
  // A download began writing to `file`; the bar shows (or stays).
  BarChange begin(const std::string& file);

  struct Progress {
    BarChange bar;          // set when the bar's whole percent (or its visibility) changed
    bool announce = false;  // the first report of a download that is still short of its end
  };
  // More of `file` arrived: `fraction` of the whole (clamped to 0..1). Unknown files change nothing.
  Progress progress(const std::string& file, double fraction);

  // The user asked to stop `file`: false when it is not running (it ended meanwhile) or was
  // asked already. `keep` takes the request back when the stop could not be carried out.
  bool cancel(const std::string& file);
  void keep(const std::string& file);

  struct End {
    bool cancelled = false;  // the user had asked to stop it
    BarChange bar;
  };
  // `file` ended, however it went; the bar hides when nothing runs any more.
  End end(const std::string& file);

  std::size_t count() const;

 private:
  struct Download {
    double fraction = 0;
    bool announced = false;
    bool cancelling = false;
  };
  // With mutex_ held: the bar's change after the running set or a fraction changed.
  BarChange bar_change();

  mutable std::mutex mutex_;
  std::map<std::string, Download> running_;
  std::optional<int> shown_percent_;  // what the bar shows; nothing: hidden
};

}  // namespace tessary::downloads
