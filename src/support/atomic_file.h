#pragma once
// Writing a file so that a reader, or a crash, sees either the old file or the new one whole, and
// so that nothing planted in the directory is written through. Every file the shell writes goes
// through here: the window state, the permission answers, the autostart entry, the update's new
// executable, and the finished download's move to its name.
//
// The new contents go into a temporary file beside the target: created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW) under a random name with the mode given, so a link or file someone
// planted at a name we might use is never opened, let alone written through. It is written
// whole, flushed, renamed over the target (a rename replaces a link at the target rather than
// following it) and the directory flushed, so the rename itself survives a crash. On any failure
// before the rename the temporary is removed and the target is left as it was.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessary::atomic_file {

// A file of our own in a directory, removed again unless it was renamed over its target.
class Temporary {
 public:
  // A new, empty file named `prefix` followed by random letters, opened for writing with `mode`
  // (less the umask). Fails when the directory cannot be opened or no fresh name is found.
  static std::expected<Temporary, std::string> create(const std::filesystem::path& directory,
                                                      std::string_view prefix, mode_t mode = 0600);
  Temporary(Temporary&& other) noexcept;
  Temporary& operator=(Temporary&&) = delete;
  ~Temporary();

  // The open descriptor, for a writer of its own (a download); -1 once finished.
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes`, through short writes and interruptions.
  std::expected<void, std::string> write(std::string_view bytes);
  // Flushes the file to disk and closes it: what it holds now is what replaces the target. For a
  // last look at the whole file before `replace` (a file still open for writing cannot be
  // started); `replace` does it itself otherwise.
  std::expected<void, std::string> finish();
  // Finishes the file, renames it over `target` (which must be in the same directory) and
  // flushes the directory. A failure before the rename removes the temporary and leaves `target`
  // untouched; only a failed flush of the directory comes after the target was replaced, and its
  // error says so.
  std::expected<void, std::string> replace(const std::filesystem::path& target);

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
// The directory must exist. The error names the target, the step that failed and the reason.
std::expected<void, std::string> write(const std::filesystem::path& target, std::string_view contents,
                                       mode_t mode = 0600);

// Gives the file `from` the name `to` in one step, unless something already has that name: false
// then, and both stay as they were. Never replaces anything. The error says which step failed and
// why, and leaves the files' names to the caller (a download's log names its file only).
std::expected<bool, std::string> rename_unless_taken(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

}  // namespace tessary::atomic_file
