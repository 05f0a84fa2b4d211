#pragma once
// Writing a file so that a reader, or a crash, sees either the old file or the new one whole, and
// so that nothing planted in the directory is written through.
//
// The new text goes into a temporary file beside the target: created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW) under a random name, so a link or file someone planted at a name
// we might use is never opened, let alone written through. It is flushed, renamed over the target
// (a rename replaces a link at the target rather than following it) and the directory flushed,
// so the rename itself survives a crash. On any failure the temporary is removed and the target
// is left as it was.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace tessary::atomic_file {

// A file of our own in a directory, removed again unless it was renamed over its target or
// released.
class Temporary {
 public:
  // A new, empty file named `prefix` followed by random letters, opened for writing with `mode`
  // (less the umask). Fails when the directory cannot be opened or no fresh name is found.
  static std::expected<Temporary, std::string> create(const std::filesystem::path& directory,
                                                      std::string_view prefix, mode_t mode = 0600);
  Temporary(Temporary&& other) noexcept;
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes`, through short writes and interruptions.
  std::expected<void, std::string> write(std::string_view bytes);
  // Flushes the file, renames it over `target` (which must be in the same directory) and flushes
  // the directory. On failure the temporary is removed and `target` is untouched.
  std::expected<void, std::string> replace(const std::filesystem::path& target);
  // The caller takes the file over: its path and open descriptor; nothing is removed any more.
  std::pair<std::filesystem::path, int> release() &&;

 private:
  Temporary(std::filesystem::path directory, int directory_fd, std::string name, int fd);
  void discard();

  std::filesystem::path directory_;
  int directory_fd_ = -1;
  std::string name_;
  std::filesystem::path path_;
  int fd_ = -1;
};

// The whole write: `contents` into a temporary beside `target` with `mode`, renamed over it.
// The directory must exist. The error names the file and the reason.
std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view contents,
                                       mode_t mode = 0600);

}  // namespace tessary::atomic_file
