#include "platform/gtk/gtk.window_state.h"

#include <string>

#include <glib.h>

#include "platform/result.h"
#include "platform/small_file.h"
#include "platform/window_state_file.h"
#include "support/atomic_file.h"
#include "support/log.h"

namespace tessary::gtk {
namespace {

constexpr unsigned kWriteDelayMs = 300;

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

WindowStateStore::~WindowStateStore() {
  if (pending_write_) g_source_remove(pending_write_);
}

void WindowStateStore::load() {
  if (file_.empty()) return;
  auto text = platform::read_small_file(file_, kMaxStateFileBytes);
  if (!text) {
    log::get(log::Target::Root).warn("ignoring the window state in {}: {}", file_.string(), text.error().message);
    return;
  }
  if (!*text) return;
  auto states = platform::parse_window_states(**text);
  if (!states) {
    log::get(log::Target::Root).warn("ignoring unreadable window state in {}", file_.string());
    return;
  }
  loaded_ = std::move(*states);
}

std::optional<SavedWindowState> WindowStateStore::adopt(const std::string& label) {
  auto found = loaded_.find(label);
  if (found == loaded_.end()) return std::nullopt;
  const SavedWindowState state = found->second;
  states_.try_emplace(label, state);
  loaded_.erase(found);
  return state;
}

std::optional<SavedWindowState> WindowStateStore::saved(const std::string& label) const {
  auto found = states_.find(label);
  if (found == states_.end()) return std::nullopt;
  return found->second;
}

void WindowStateStore::update(const std::string& label, const SavedWindowState& state) {
  states_[label] = state;
  if (pending_write_) return;
  pending_write_ = g_timeout_add(kWriteDelayMs, [](gpointer self) -> gboolean {
    auto* store = static_cast<WindowStateStore*>(self);
    store->pending_write_ = 0;
    store->save_now();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowStateStore::save_now() {
  if (pending_write_) {
    g_source_remove(pending_write_);
    pending_write_ = 0;
  }
  if (states_.empty() || file_.empty()) return;
  if (replace_file(platform::serialise_window_states(states_))) {
    save_warned_ = false;
  }
}

// Writes beside the file and renames over it (support/atomic_file.h), which also replaces
// whatever was ignored at the path (a FIFO, a link, an empty directory). Warns once until a save
// succeeds again, so a path that cannot be written does not fill the log on every move.
bool WindowStateStore::replace_file(const std::string& text) {
  auto warn = [this](const std::string& why) {
    if (!std::exchange(save_warned_, true)) log::get(log::Target::Root).warn("could not save window state: {}", why);
    return false;
  };
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (std::filesystem::is_directory(std::filesystem::symlink_status(file_, error)))
    std::filesystem::remove(file_, error);  // only an empty one: nothing of anyone's is lost
  if (auto written = atomic_file::write(file_, text); !written) return warn(written.error());
  return true;
}

}  // namespace tessary::gtk
