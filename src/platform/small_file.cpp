#include "platform/small_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary::platform {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Error too_large(std::size_t max_bytes) {
  return Error{ErrorKind::Invalid, "it is larger than " + std::to_string(max_bytes) + " bytes"};
}

}  // namespace

// O_NONBLOCK: a FIFO at the path opens at once instead of waiting for a writer. O_NOFOLLOW: the
// shell replaces its files by rename, which replaces a symbolic link rather than writing through
// it, so reading through one would read a file the shell never writes (and a link can point
// anywhere: a device, another program's file).
Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) return fail(ErrorKind::Invalid, "it is a symbolic link");
    return fail(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(ErrorKind::Invalid, "it is not a regular file");
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return std::unexpected(too_large(max_bytes));
  std::string text(max_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const auto got = ::read(file.fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // It grew while being read.
  if (filled > max_bytes) return std::unexpected(too_large(max_bytes));
  text.resize(filled);
  return text;
}

}  // namespace tessary::platform
