#pragma once
// Replacing the installed executable atomically: the package is written to a file beside it,
// flushed to disk and renamed over it, then the directory is flushed. A crash at any step
// leaves either the old file or the new one, whole, under the installed name.
#include <filesystem>
#include <functional>

#include "platform/result.h"

namespace tessary::updater {

// A file beside the installed executable that the package is downloaded into; removed again
// unless it was installed.
class Staged {
 public:
  static platform::Result<Staged> beside(const std::filesystem::path& installed);
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&&) = delete;
  ~Staged();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // A last look at the staged file, closed and with its permissions, before it replaces the
  // installed one; an error refuses it and the installed file stays as it was.
  using Acceptance = std::function<platform::Result<>(const std::filesystem::path& staged)>;

  // Gives the file the installed one's permissions, flushes it, lets `accept` refuse it,
  // renames it over `installed` and flushes the directory.
  platform::Result<> install(const std::filesystem::path& installed, const Acceptance& accept = {});

 private:
  Staged(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  bool installed_ = false;
};

// Fails, touching nothing, when this user cannot replace the installed executable (for example
// one the system's package manager owns).
platform::Result<> check_writable(const std::filesystem::path& installed);

}  // namespace tessary::updater
