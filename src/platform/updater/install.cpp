#include "platform/updater/install.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/atomic_file.h"

namespace tessary::updater {
namespace {

constexpr std::string_view kStagePrefix = ".tessary-update-";

std::string why() { return std::strerror(errno); }

// Leftovers of an install that was cut short (the process killed mid-download) are removed
// before the next one starts. Only our own prefix is touched.
void remove_leftovers(const std::filesystem::path& directory) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().filename().string().starts_with(kStagePrefix))
      std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace

platform::Result<> check_writable(const std::filesystem::path& installed) {
  const auto directory = installed.parent_path();
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return platform::fail("the installed executable " + installed.string() + " cannot be found");
  // Replacing the file takes write access to its directory (the rename), not to the file.
  if (::access(directory.c_str(), W_OK | X_OK) != 0)
    return platform::fail("cannot install the update: " + directory.string() +
                          " is not writable by this user (an installation managed by the "
                          "system's package manager is updated through it)");
  return {};
}

platform::Result<Staged> Staged::beside(const std::filesystem::path& installed) {
  const auto directory = installed.parent_path();
  remove_leftovers(directory);
  auto temporary = atomic_file::Temporary::create(directory, kStagePrefix);
  if (!temporary) return platform::fail("cannot create a file beside " + installed.string() + ": " + temporary.error());
  auto [path, fd] = std::move(*temporary).release();
  return Staged(std::move(path), fd);
}

Staged::Staged(Staged&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)),
      installed_(std::exchange(other.installed_, true)) {}

Staged::~Staged() {
  if (fd_ >= 0) ::close(fd_);
  if (!installed_) ::unlink(path_.c_str());
}

platform::Result<> Staged::install(const std::filesystem::path& installed, const Acceptance& accept) {
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0)
    return platform::fail("the installed executable " + installed.string() + " cannot be found");
  if (::fchmod(fd_, info.st_mode & 07777) != 0)
    return platform::fail("cannot set the update's permissions: " + why());
  if (::fsync(fd_) != 0) return platform::fail("cannot flush the update to disk: " + why());
  ::close(std::exchange(fd_, -1));
  // Closed for writing first: a file still open for writing cannot be started.
  if (accept)
    if (auto accepted = accept(path_); !accepted) return accepted;
  if (::rename(path_.c_str(), installed.c_str()) != 0)
    return platform::fail("cannot replace " + installed.string() + ": " + why());
  installed_ = true;
  // The rename itself reaches the disk only with its directory.
  const int directory = ::open(installed.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return platform::fail("cannot flush " + installed.parent_path().string() + ": " + why());
  const int synced = ::fsync(directory);
  ::close(directory);
  if (synced != 0) return platform::fail("cannot flush " + installed.parent_path().string() + ": " + why());
  return {};
}

}  // namespace tessary::updater
