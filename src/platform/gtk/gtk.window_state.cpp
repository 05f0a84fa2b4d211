#include "platform/gtk/gtk.window_state.h"

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "platform/result.h"
#include "platform/window_state_file.h"
#include "support/atomic_file.h"
#include "support/log.h"

namespace tessary::gtk {
namespace {

constexpr unsigned kWriteDelayMs = 300;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The file's text, nothing when there is no file, or why it is not one the store reads.
// O_NONBLOCK: a FIFO at the path opens at once instead of waiting for a writer. O_NOFOLLOW: the
// store replaces its file by rename, which replaces a symbolic link rather than writing through
// it, so reading through one would restore from a file the store never writes (and a link can
// point anywhere: a device, another program's file).
platform::Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return platform::fail(platform::ErrorKind::Invalid, "it is a symbolic link");
    return platform::fail(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return platform::fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return platform::fail(platform::ErrorKind::Invalid, "it is not a regular file");
  if (static_cast<std::size_t>(info.st_size) > kMaxStateFileBytes)
    return platform::fail(platform::ErrorKind::Invalid, "it is larger than " + std::to_string(kMaxStateFileBytes) + " bytes");
  std::string text(kMaxStateFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const auto got = ::read(file.fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return platform::fail(std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // It grew while being read.
  if (filled > kMaxStateFileBytes)
    return platform::fail(platform::ErrorKind::Invalid, "it is larger than " + std::to_string(kMaxStateFileBytes) + " bytes");
  text.resize(filled);
  return text;
}

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

WindowStateStore::~WindowStateStore() {
  if (pending_write_) g_source_remove(pending_write_);
}

void WindowStateStore::load() {
  if (file_.empty()) return;
  auto text = read_state_file(file_);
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
