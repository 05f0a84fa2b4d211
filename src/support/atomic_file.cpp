#include "support/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::atomic_file {
namespace {

// Tries before giving up on finding a free name: with 62^12 names, a clash is someone squatting
// on the directory, not chance.
constexpr int kNameAttempts = 16;
constexpr std::size_t kRandomLetters = 12;

std::string reason(const std::filesystem::path& path) { return path.string() + ": " + std::strerror(errno); }

std::string random_letters(std::random_device& source) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < kRandomLetters; ++i) out += kLetters[pick(source)];
  return out;
}

}  // namespace

std::expected<Temporary, std::string> Temporary::create(const std::filesystem::path& directory,
                                                        std::string_view prefix, mode_t mode) {
  const auto where = directory.empty() ? std::filesystem::path(".") : directory;
  const int directory_fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return std::unexpected(reason(where));
  std::random_device source;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = std::string(prefix) + random_letters(source);
    // O_EXCL with O_CREAT fails on anything already there, a symbolic link included (it is not
    // followed); O_NOFOLLOW says the same once more.
    const int fd = ::openat(directory_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return Temporary(where, directory_fd, std::move(name), fd);
    if (errno != EEXIST) {
      const auto why = reason(where / name);
      ::close(directory_fd);
      return std::unexpected(why);
    }
  }
  ::close(directory_fd);
  return std::unexpected(where.string() + ": no free name for a temporary file");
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
  if (fd_ < 0) return std::unexpected(path_.string() + ": already closed");
  while (!bytes.empty()) {
    const auto put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return std::unexpected(reason(path_));
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

std::expected<void, std::string> Temporary::replace(const std::filesystem::path& target) {
  const auto fail = [this](std::string why) -> std::expected<void, std::string> {
    discard();
    return std::unexpected(std::move(why));
  };
  if (fd_ < 0 || name_.empty()) return fail(path_.string() + ": already closed");
  const auto target_directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  if (target_directory.lexically_normal() != directory_.lexically_normal() || !target.has_filename())
    return fail(target.string() + ": not in the directory of " + path_.string());
  if (::fsync(fd_) != 0) return fail(reason(path_));
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 && errno != EINTR) return fail(reason(path_));
  if (::renameat(directory_fd_, name_.c_str(), directory_fd_, target.filename().c_str()) != 0)
    return fail(reason(target));
  name_.clear();  // it is the target now
  // The rename reaches the disk only with its directory.
  if (::fsync(directory_fd_) != 0) return std::unexpected(reason(directory_));
  return {};
}

std::pair<std::filesystem::path, int> Temporary::release() && {
  name_.clear();
  return {path_, std::exchange(fd_, -1)};
}

std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view contents, mode_t mode) {
  auto temporary = Temporary::create(target.parent_path(), "." + target.filename().string() + ".", mode);
  if (!temporary) return std::unexpected(temporary.error());
  if (auto written = temporary->write(contents); !written) return written;
  return temporary->replace(target);
}

}  // namespace tessary::atomic_file
