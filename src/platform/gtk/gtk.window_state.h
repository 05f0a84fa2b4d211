#pragma once
// The window-state store: geometry, maximized, full screen, visibility and the page's zoom level
// per window label, in a
// JSON file under the XDG state directory. Written atomically a moment after each change and at
// exit. The file can never stop or stall start-up: only a regular file of sensible size is read,
// without blocking; anything else is ignored with one warning and replaced at the next save.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/window_state.h"

namespace tessary::gtk {

using platform::SavedWindowState;

// A few windows take a few hundred bytes; anything near this is not a file the store wrote.
inline constexpr std::size_t kMaxStateFileBytes = 256 * 1024;

class WindowStateStore {
 public:
  // An empty path keeps the state in memory only (no state directory).
  explicit WindowStateStore(std::filesystem::path file);
  ~WindowStateStore();

  // A window of this label now exists: returns the state saved for it by an earlier run, and
  // from now on its state is the one saved. Windows that never exist in a run are not kept.
  std::optional<SavedWindowState> adopt(const std::string& label);
  // The state last recorded for an existing window.
  std::optional<SavedWindowState> saved(const std::string& label) const;
  // Records a window's state and schedules a write.
  void update(const std::string& label, const SavedWindowState& state);
  void save_now();

 private:
  void load();
  bool replace_file(const std::string& text);

  std::filesystem::path file_;
  std::map<std::string, SavedWindowState> loaded_;  // from the file, until the window exists
  std::map<std::string, SavedWindowState> states_;  // the existing windows'
  unsigned pending_write_ = 0;  // GLib source id; UI thread only
  bool save_warned_ = false;
};

}  // namespace tessary::gtk
