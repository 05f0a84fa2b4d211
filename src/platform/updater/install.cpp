#include "platform/updater/install.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
  auto file = atomic_file::Temporary::create(directory, kStagePrefix);
  if (!file) return platform::fail("cannot create a file beside " + installed.string() + ": " + file.error());
  return Staged(std::move(*file));
}

platform::Result<> Staged::install(const std::filesystem::path& installed, const Acceptance& accept) {
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0)
    return platform::fail("the installed executable " + installed.string() + " cannot be found");
  if (file_.fd() < 0) return platform::fail("the update was installed or refused already");
  if (::fchmod(file_.fd(), info.st_mode & 07777) != 0)
    return platform::fail("cannot set the update's permissions: " + why());
  // Closed for writing first: a file still open for writing cannot be started.
  if (auto finished = file_.finish(); !finished) return platform::fail("cannot install the update: " + finished.error());
  if (accept)
    if (auto accepted = accept(file_.path()); !accepted) return accepted;
  if (auto replaced = file_.replace(installed); !replaced)
    return platform::fail("cannot install the update: " + replaced.error());
  return {};
}

}  // namespace tessary::updater
