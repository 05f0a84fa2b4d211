#pragma once
// Replacing the installed executable atomically: the package is written to a file beside it,
// flushed to disk and renamed over it, then the directory is flushed (support/atomic_file.h does
// each step). A crash at any step leaves either the old file or the new one, whole, under the
// installed name.
#include <filesystem>
#include <functional>

#include "platform/result.h"
#include "support/atomic_file.h"

namespace tessary::updater {

// A file beside the installed executable that the package is downloaded into; removed again
// unless it was installed.
class Staged {
 public:
  static platform::Result<Staged> beside(const std::filesystem::path& installed);
  Staged(Staged&&) noexcept = default;
  Staged& operator=(Staged&&) = delete;

  // Where the download writes; -1 once the file is finished.
  int fd() const { return file_.fd(); }
  const std::filesystem::path& path() const { return file_.path(); }

  // A last look at the staged file, closed and with its permissions, before it replaces the
  // installed one; an error refuses it and the installed file stays as it was.
  using Acceptance = std::function<platform::Result<>(const std::filesystem::path& staged)>;

  // Gives the file the installed one's permissions, flushes and closes it, lets `accept` refuse
  // it, renames it over `installed` and flushes the directory.
  platform::Result<> install(const std::filesystem::path& installed, const Acceptance& accept = {});

 private:
  explicit Staged(atomic_file::Temporary file) : file_(std::move(file)) {}
  atomic_file::Temporary file_;
};

// Fails, touching nothing, when this user cannot replace the installed executable (for example
// one the system's package manager owns).
platform::Result<> check_writable(const std::filesystem::path& installed);

}  // namespace tessary::updater
