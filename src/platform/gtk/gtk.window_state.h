#pragma once
// The window-state store: geometry, maximized, full screen and visibility per window label, in a
// JSON file under the XDG state directory. Written atomically a moment after each change and at
// exit; an unreadable file is ignored, never fatal.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tessary::gtk {

struct SavedWindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
};

class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file);
  ~WindowStateStore();

  std::optional<SavedWindowState> saved(const std::string& label) const;
  // Records a window's state and schedules a write.
  void update(const std::string& label, const SavedWindowState& state);
  void save_now();

 private:
  void load();

  std::filesystem::path file_;
  std::map<std::string, SavedWindowState> states_;
  unsigned pending_write_ = 0;  // GLib source id; UI thread only
};

}  // namespace tessary::gtk
