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

#include "fake/test_helpers.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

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
    test::TempDir dir;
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

enum class Before { Nothing, OldFile, NoDirectory, EmptyDirectory, FullDirectory };

// One write into each state a target can be in: what it ends as, the error's words, and that
// the directory holds nothing else afterwards (no temporary after a failure either).
TEST(AtomicFile, EachStateOfTheTarget) {
  struct Case {
    const char* name;
    Before before;
    mode_t mode;
    bool saved;
    std::vector<std::string> error_holds;  // besides the target's path
  };
  const std::vector<Case> cases = {
      {"new file", Before::Nothing, 0640, true, {}},
      {"replacing a file", Before::OldFile, 0600, true, {}},
      {"replacing a file, the mode given wins", Before::OldFile, 0644, true, {}},
      {"target directory missing", Before::NoDirectory, 0600, false,
       {"cannot save", "cannot open the directory", "No such file or directory"}},
      {"target is an empty directory", Before::EmptyDirectory, 0600, false,
       {"cannot save", "cannot rename", "Is a directory"}},
      {"target is a directory with files", Before::FullDirectory, 0600, false,
       {"cannot save", "cannot rename", "Is a directory"}},
  };
  const mode_t umask_before = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto folder = c.before == Before::NoDirectory ? dir.path() / "missing" : dir.path();
    const auto target = folder / "state.json";
    switch (c.before) {
      case Before::Nothing:
      case Before::NoDirectory: break;
      case Before::OldFile:
        put(target, "old");
        fs::permissions(target, fs::perms(0666));  // not a mode any case gives
        break;
      case Before::EmptyDirectory: fs::create_directory(target); break;
      case Before::FullDirectory:
        fs::create_directory(target);
        put(target / "inside", "theirs");
        break;
    }
    const auto before = names_in(dir.path());

    const auto written = atomic_file::write(target, "{\"version\":1}\n", c.mode);

    ASSERT_EQ(written.has_value(), c.saved) << (written ? "" : written.error());
    if (c.saved) {
      EXPECT_EQ(read(target), "{\"version\":1}\n");
      struct stat info {};
      ASSERT_EQ(::lstat(target.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(names_in(folder), std::set<std::string>{"state.json"});
      continue;
    }
    EXPECT_NE(written.error().find(target.string()), std::string::npos) << written.error();
    for (const auto& words : c.error_holds)
      EXPECT_NE(written.error().find(words), std::string::npos) << written.error() << " lacks " << words;
    EXPECT_EQ(names_in(dir.path()), before) << "a failed write changed the directory";
    if (c.before == Before::FullDirectory) {
      EXPECT_EQ(read(target / "inside"), "theirs");
    }
  }
  ::umask(umask_before);
}

// Finishing closes the file for good: a last look sees the whole of it, nothing more is written,
// and the rename still goes through.
TEST(AtomicFile, AFinishedTemporaryIsWholeAndStillReplaces) {
  test::TempDir dir;
  const auto target = dir.path() / "tessary";
  put(target, "old program");
  auto temporary = atomic_file::Temporary::create(dir.path(), ".tessary-update-", 0700);
  ASSERT_TRUE(temporary.has_value()) << temporary.error();
  ASSERT_TRUE(temporary->write("new program").has_value());
  ASSERT_TRUE(temporary->finish().has_value());
  EXPECT_EQ(temporary->fd(), -1);
  EXPECT_EQ(read(temporary->path()), "new program");
  EXPECT_EQ(read(target), "old program");
  const auto late = temporary->write(" and more");
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().find("finished"), std::string::npos) << late.error();
  ASSERT_TRUE(temporary->finish().has_value()) << "finishing twice is harmless";
  ASSERT_TRUE(temporary->replace(target).has_value());
  EXPECT_EQ(read(target), "new program");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"tessary"});
}

// Naming a finished file only where the name is free: never over anything, a dangling link
// included, and a missing file is an error that says why.
TEST(AtomicFile, RenameUnlessTakenNeverReplaces) {
  enum class At { Free, File, DanglingLink, Directory };
  struct Case {
    const char* name;
    At at;
    bool moves;
  };
  const std::vector<Case> cases = {
      {"free name", At::Free, true},
      {"a file has the name", At::File, false},
      {"a dangling link has the name", At::DanglingLink, false},
      {"an empty directory has the name", At::Directory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto from = dir.path() / "report.txt.part";
    const auto to = dir.path() / "report.txt";
    put(from, "downloaded");
    switch (c.at) {
      case At::Free: break;
      case At::File: put(to, "the user's"); break;
      case At::DanglingLink: fs::create_symlink(dir.path() / "nowhere", to); break;
      case At::Directory: fs::create_directory(to); break;
    }
    const auto moved = atomic_file::rename_unless_taken(from, to);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_EQ(*moved, c.moves);
    if (*moved) {
      EXPECT_EQ(read(to), "downloaded");
      EXPECT_FALSE(fs::exists(from));
      continue;
    }
    EXPECT_EQ(read(from), "downloaded");
    if (c.at == At::File) {
      EXPECT_EQ(read(to), "the user's");
    }
    if (c.at == At::DanglingLink) {
      EXPECT_EQ(fs::read_symlink(to), dir.path() / "nowhere");
    }
  }
  test::TempDir dir;
  const auto gone = atomic_file::rename_unless_taken(dir.path() / "gone.part", dir.path() / "gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_NE(gone.error().find("No such file or directory"), std::string::npos) << gone.error();
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// The names a writer of "permissions.json" could be expected to use for its temporary, each a
// symbolic link to a file of someone else's: none of them is followed, the victim stays
// byte-identical, the links stay as they were, and the target becomes a file of our own.
TEST(AtomicFile, PlantedLinksAtPredictableNamesAreNeverFollowed) {
  test::TempDir dir;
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
  test::TempDir dir;
  const auto victim = dir.path() / "victim";
  put(victim, "keep me");
  const auto target = dir.path() / "window-state.json";
  fs::create_symlink(victim, target);
  ASSERT_TRUE(atomic_file::write(target, "{}").has_value());
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(read(target), "{}");
}

// Real failures at the steps the table above cannot reach; each leaves the old file
// byte-identical and no temporary.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  // The write step: the file size limit makes write() fail with EFBIG (SIGXFSZ ignored).
  {
    test::TempDir dir;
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
  // A target outside the temporary's directory is refused and the temporary removed.
  {
    test::TempDir dir;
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

TEST(AtomicFile, ATemporaryIsRemovedUnlessItReplacedItsTarget) {
  test::TempDir dir;
  const auto target = dir.path() / "tessary";
  {
    auto dropped = atomic_file::Temporary::create(dir.path(), ".tessary-update-");
    ASSERT_TRUE(dropped.has_value()) << dropped.error();
    EXPECT_TRUE(dropped->path().filename().string().starts_with(".tessary-update-"));
    EXPECT_EQ(dropped->path().parent_path(), dir.path());
    ASSERT_TRUE(dropped->write("partial").has_value());

    auto finished = atomic_file::Temporary::create(dir.path(), ".tessary-update-");
    ASSERT_TRUE(finished.has_value());
    EXPECT_NE(finished->path(), dropped->path()) << "each temporary has a name of its own";
    ASSERT_TRUE(finished->finish().has_value());

    auto replaced = atomic_file::Temporary::create(dir.path(), ".tessary-update-");
    ASSERT_TRUE(replaced.has_value());
    ASSERT_TRUE(replaced->write("whole").has_value());
    ASSERT_TRUE(replaced->replace(target).has_value());
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
  }
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"tessary"});
  EXPECT_EQ(read(target), "whole");
}

}  // namespace
}  // namespace tessary
