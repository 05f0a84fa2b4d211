// Writing a state file atomically: what is planted in its directory is never written through, and
// a failed write leaves the old file as it was and no temporary behind.
#include "support/atomic_file.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessary {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tessary-atomic-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

TEST(AtomicFile, WritesTheWholeTextWithTheModeAndLeavesNothingElse) {
  struct Case {
    mode_t mode;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0600, "{\"version\":1}\n"},
      {0644, "[Desktop Entry]\nType=Application\n"},
      {0600, ""},
      {0600, std::string(1 << 20, 'x')},  // larger than one write may take
  };
  const mode_t umask_before = ::umask(022);
  for (const auto& c : cases) {
    TempDir dir;
    const auto target = dir.path() / "state.json";
    put(target, "old");
    ASSERT_TRUE(atomic_file::write(target, c.text, c.mode).has_value());
    EXPECT_EQ(read(target), c.text);
    struct stat info {};
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"});
  }
  ::umask(umask_before);
}

// The names a writer of "permissions.json" could be expected to use for its temporary, each a
// symbolic link to a file of someone else's: none of them is followed, the victim stays
// byte-identical, the links stay as they were, and the target becomes a file of our own.
TEST(AtomicFile, PlantedLinksAtPredictableNamesAreNeverFollowed) {
  TempDir dir;
  const auto victim = dir.path() / "victim";
  const std::string victim_text = "someone else's file\n";
  put(victim, victim_text);
  const auto state = dir.path() / "state";
  fs::create_directory(state);
  const auto target = state / "permissions.json";
  const std::vector<std::string> planted = {
      "permissions.json.new", "permissions.json.tmp", "permissions.json~", ".permissions.json.",
      ".permissions.json.tmp", ".permissions.json.new", "permissions.json.XXXXXX", ".#permissions.json"};
  for (const auto& name : planted) fs::create_symlink(victim, state / name);

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(atomic_file::write(target, "answers " + std::to_string(round)).has_value());
    EXPECT_EQ(read(victim), victim_text);
    EXPECT_EQ(read(target), "answers " + std::to_string(round));
    EXPECT_FALSE(fs::is_symlink(target));
  }
  for (const auto& name : planted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_symlink(state / name));
    EXPECT_EQ(fs::read_symlink(state / name), victim);
  }
  EXPECT_EQ(names_in(state).size(), planted.size() + 1) << "a temporary was left behind";
}

// A link at the target itself is replaced, not written through.
TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  const auto victim = dir.path() / "victim";
  put(victim, "keep me");
  const auto target = dir.path() / "window-state.json";
  fs::create_symlink(victim, target);
  ASSERT_TRUE(atomic_file::write(target, "{}").has_value());
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(target), "{}");
}

// Real failures at each step; every one leaves the old file byte-identical and no temporary.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  // The write step: the file size limit makes write() fail with EFBIG (SIGXFSZ ignored).
  {
    TempDir dir;
    const auto target = dir.path() / "state.json";
    put(target, "old answers");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = atomic_file::write(target, std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("File too large"), std::string::npos) << written.error();
    EXPECT_EQ(read(target), "old answers");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"});
  }
  // The rename step: a directory that is not empty stands at the target.
  {
    TempDir dir;
    const auto target = dir.path() / "state.json";
    fs::create_directory(target);
    put(target / "inside", "theirs");
    const auto written = atomic_file::write(target, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find(target.string()), std::string::npos) << written.error();
    EXPECT_EQ(read(target / "inside"), "theirs");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"});
  }
  // The create step: no such directory; nothing is made.
  {
    TempDir dir;
    const auto written = atomic_file::write(dir.path() / "missing" / "state.json", "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
  // A target outside the temporary's directory is refused and the temporary removed.
  {
    TempDir dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    put(dir.path() / "b" / "state.json", "old");
    auto temporary = atomic_file::Temporary::create(dir.path() / "a", ".state.json.");
    ASSERT_TRUE(temporary.has_value()) << temporary.error();
    ASSERT_TRUE(temporary->write("new").has_value());
    EXPECT_FALSE(temporary->replace(dir.path() / "b" / "state.json").has_value());
    EXPECT_EQ(read(dir.path() / "b" / "state.json"), "old");
    EXPECT_TRUE(names_in(dir.path() / "a").empty());
  }
}

TEST(AtomicFile, ATemporaryIsRemovedUnlessReplacedOrReleased) {
  TempDir dir;
  fs::path kept;
  {
    auto dropped = atomic_file::Temporary::create(dir.path(), ".tessary-update-");
    ASSERT_TRUE(dropped.has_value()) << dropped.error();
    EXPECT_TRUE(dropped->path().filename().string().starts_with(".tessary-update-"));
    EXPECT_EQ(dropped->path().parent_path(), dir.path());
    ASSERT_TRUE(dropped->write("partial").has_value());
    EXPECT_EQ(names_in(dir.path()).size(), 1u);

    auto released = atomic_file::Temporary::create(dir.path(), ".tessary-update-");
    ASSERT_TRUE(released.has_value());
    EXPECT_NE(released->path(), dropped->path()) << "each temporary has a name of its own";
    auto [path, fd] = std::move(*released).release();
    EXPECT_GE(fd, 0);
    ::close(fd);
    kept = path;
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kept.filename().string()});
}

}  // namespace
}  // namespace tessary
