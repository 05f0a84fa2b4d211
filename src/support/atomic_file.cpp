#include "support/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::atomic_file {
namespace {

// Tries before giving up on finding a free name: with 62^12 names, a clash is someone squatting
// on the directory, not chance.
constexpr int kNameAttempts = 16;
constexpr std::size_t kRandomLetters = 12;

// "<what>: <the system's reason>", read from errno at the call.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string random_letters(std::random_device& source) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < kRandomLetters; ++i) out += kLetters[pick(source)];
  return out;
}

std::filesystem::path directory_of(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace

std::expected<Temporary, std::string> Temporary::create(const std::filesystem::path& directory,
                                                        std::string_view prefix, mode_t mode) {
  const auto where = directory.empty() ? std::filesystem::path(".") : directory;
  const int directory_fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return std::unexpected(failed("cannot open the directory " + where.string()));
  std::random_device source;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = std::string(prefix) + random_letters(source);
    // O_EXCL with O_CREAT fails on anything already there, a symbolic link included (it is not
    // followed); O_NOFOLLOW says the same once more.
    const int fd = ::openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return Temporary(where, directory_fd, std::move(name), fd);
    if (errno != EEXIST) {
      auto why = failed("cannot create a file in " + where.string());
      ::close(directory_fd);
      return std::unexpected(std::move(why));
    }
  }
  ::close(directory_fd);
  return std::unexpected("no free name for a new file in " + where.string());
}

Temporary::Temporary(std::filesystem::path directory, int directory_fd, std::string name, int fd)
    : directory_(std::move(directory)), directory_fd_(directory_fd), name_(std::move(name)),
      path_(directory_ / name_), fd_(fd) {}

Temporary::Temporary(Temporary&& other) noexcept
    : directory_(std::move(other.directory_)), directory_fd_(std::exchange(other.directory_fd_, -1)),
      name_(std::move(other.name_)), path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

Temporary::~Temporary() {
  discard();
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

// Removes the file by its name in the directory opened at creation, never by a path that could
// now lead elsewhere.
void Temporary::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!name_.empty() && directory_fd_ >= 0) ::unlinkat(directory_fd_, name_.c_str(), 0);
  name_.clear();
}

std::expected<void, std::string> Temporary::write(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected("cannot write " + path_.string() + ": it is finished already");
  while (!bytes.empty()) {
    const auto put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(failed("cannot write " + path_.string()));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::expected<void, std::string> Temporary::finish() {
  if (name_.empty()) return std::unexpected(path_.string() + " is gone");
  if (fd_ < 0) return {};
  if (::fsync(fd_) != 0) return std::unexpected(failed("cannot flush " + path_.string() + " to disk"));
  // EINTR from close still closed the descriptor (Linux); anything else may have lost data.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
    return std::unexpected(failed("cannot close " + path_.string()));
  return {};
}

std::expected<void, std::string> Temporary::replace(const std::filesystem::path& target) {
  const auto fail = [this](std::string why) -> std::expected<void, std::string> {
    discard();
    return std::unexpected(std::move(why));
  };
  if (name_.empty()) return fail(path_.string() + " is gone");
  if (directory_of(target).lexically_normal() != directory_.lexically_normal() || !target.has_filename())
    return fail(target.string() + " is not in the directory of " + path_.string());
  if (auto finished = finish(); !finished) return fail(std::move(finished.error()));
  if (::renameat(directory_fd_, name_.c_str(), directory_fd_, target.filename().c_str()) != 0)
    return fail(failed("cannot rename " + path_.string() + " to " + target.string()));
  name_.clear();  // it is the target now
  // The rename reaches the disk only with its directory.
  if (::fsync(directory_fd_) != 0)
    return std::unexpected(failed(target.string() + " is replaced, but flushing " + directory_.string() + " failed"));
  return {};
}

std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view contents, mode_t mode) {
  const auto cannot_save = [&target](std::string why) {
    return std::unexpected("cannot save " + target.string() + ": " + std::move(why));
  };
  if (!target.has_filename()) return cannot_save("not a file name");
  auto temporary = Temporary::create(directory_of(target), "." + target.filename().string() + ".", mode);
  if (!temporary) return cannot_save(std::move(temporary.error()));
  if (auto written = temporary->write(contents); !written) return cannot_save(std::move(written.error()));
  if (auto replaced = temporary->replace(target); !replaced) return cannot_save(std::move(replaced.error()));
  return {};
}

std::expected<bool, std::string> rename_unless_taken(const std::filesystem::path& from,
                                                     const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without the flag: a hard link fails on an existing name where a plain rename
  // would replace it.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(failed("the rename failed"));
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
    return std::unexpected(failed("the hard link failed"));
  // Nor hard links (FAT on a stick): a rename after a look, the best such a file system allows.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return false;
  if (errno != ENOENT) return std::unexpected(failed("the look at the new name failed"));
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(failed("the rename failed"));
  return true;
}

}  // namespace tessary::atomic_file
