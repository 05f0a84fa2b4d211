// What an update package must be besides well signed: the file the release signed as the update
// package for this version and target, an executable of this machine (its ELF header), that
// reports the announced version when run with a cleared environment; and where an installation
// finds that the package manager owns it. The whole install path is proven end to end in
// tests/e2e/test_update_install.py.
#include "platform/updater/package_check.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <elf.h>
#include <gtest/gtest.h>

#include "platform/updater/package_marker.h"

namespace tessary {
namespace {

using namespace std::chrono_literals;

// Drives the updater's package checks one at a time: the file name in the signed comment, the ELF
// header, a timed run with --version, and the search for the package manager's marker. The refusal
// tests compare whole error messages, so a change of wording in the updater shows up here. Shell
// scripts written by the VersionRun fixture play the package. They go straight to
// check_reports_version, because check_executable looks at the header first and refuses a script.
// Header bytes are built in memory, except in the test that reads its own running binary.
TEST(PackageBinding, TheTrustedCommentMustNameTheUpdatePackageForThisVersionAndTarget) {
  // The name joins version and target with hyphens; the accepted cases below carry exactly this
  // name and the refusals quote it.
  EXPECT_EQ(updater::package_name("0.2.0", "linux-x86_64"), "tessary-0.2.0-linux-x86_64");
  struct Case {
    const char* comment;
    const char* error;  // empty: bound
  };
  // What scripts/release writes for each file of a 0.2.0 release, and what an attacker could
  // take from it.
  const std::vector<Case> cases = {
      {"version:0.2.0 file:tessary-0.2.0-linux-x86_64", ""},
      {"file:tessary-0.2.0-linux-x86_64 version:0.2.0", ""},
      {"version:0.2.0 file:tessary-0.2.0-linux-x86_64.tar.gz",
       "the package is signed as the file tessary-0.2.0-linux-x86_64.tar.gz, not as the update package "
       "tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0 file:tessary_0.2.0_amd64.deb",
       "the package is signed as the file tessary_0.2.0_amd64.deb, not as the update package "
       "tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0 file:tessary-0.2.0-linux-aarch64",
       "the package is signed as the file tessary-0.2.0-linux-aarch64, not as the update package "
       "tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0 file:tessary-0.1.0-linux-x86_64",
       "the package is signed as the file tessary-0.1.0-linux-x86_64, not as the update package "
       "tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0 file:tessary",
       "the package is signed as the file tessary, not as the update package tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0 file:dist/tessary-0.2.0-linux-x86_64",
       "the package is signed as the file dist/tessary-0.2.0-linux-x86_64, not as the update package "
       "tessary-0.2.0-linux-x86_64"},
      {"version:0.2.0", "the package is signed as the file (none), not as the update package tessary-0.2.0-linux-x86_64"},
  };
  // The version and target asked for stay the same while the comment varies. A longer name
  // (.tar.gz), a shorter one (tessary) and one with a folder in front (dist/) are all refused, so
  // the whole name has to be equal, while the order of the two fields does not matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const auto bound = updater::check_file_binding(c.comment, "0.2.0", "linux-x86_64");
    if (*c.error == '\0') {
      // The streamed part is evaluated only when the expectation fails, which is when there is an
      // error to read.
      EXPECT_TRUE(bound.has_value()) << bound.error().message;
    } else {
      // ASSERT, not EXPECT: the next line reads an error that exists only if the check refused. A
      // failure here ends the test, so later cases do not run.
      ASSERT_FALSE(bound.has_value());
      EXPECT_EQ(bound.error().message, c.error);
    }
  }
}

// An ELF header (the 64 bytes of a 64-bit one) with the given identity and type.
std::vector<std::uint8_t> header(std::uint8_t elf_class, std::uint8_t data, std::uint16_t machine,
                                 std::uint16_t type = ET_DYN) {
  // The bytes not set below stay zero, among them the entry point and the table offsets. The
  // accepted cases therefore also show that the check does not ask for those.
  std::vector<std::uint8_t> bytes(64, 0);
  bytes[0] = 0x7f, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F';
  bytes[EI_CLASS] = elf_class, bytes[EI_DATA] = data, bytes[EI_VERSION] = EV_CURRENT;
  // The byte order follows the requested encoding, not the machine running the test. EM_X86_64 is
  // 62, or 0x3e: little-endian stores 3e 00 at offset 18, big-endian stores 00 3e.
  const bool little = data == ELFDATA2LSB;
  auto put16 = [&](std::size_t at, std::uint16_t value) {
    bytes[at + (little ? 0 : 1)] = value & 0xff;
    bytes[at + (little ? 1 : 0)] = value >> 8;
  };
  // Type and machine follow the 16 identity bytes at offsets 16 and 18, in 32-bit and 64-bit
  // headers alike, so this helper serves both classes.
  put16(16, type);
  put16(18, machine);
  return bytes;
}

TEST(PackageExecutable, TheElfHeaderMustBeAnExecutableOfThisMachine) {
  // The wanted identity is given by hand, so the table has the same results whatever machine runs
  // the tests.
  const updater::ElfIdentity x86_64{ELFCLASS64, ELFDATA2LSB, EM_X86_64};
  // Shorter than an ELF header, yet the expected error is the absent ELF magic: the first bytes
  // are judged before the length. The empty package is refused with the same words.
  const auto gzip = std::vector<std::uint8_t>{0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // As long as a full header, so the first bytes are what gets it refused and not its size. The 24
  // characters copied in fit well within the 64.
  std::vector<std::uint8_t> deb(64, 0);
  const std::string ar = "!<arch>\ndebian-binary   ";
  std::copy(ar.begin(), ar.end(), deb.begin());
  std::vector<std::uint8_t> script(64, ' ');
  script[0] = '#', script[1] = '!';
  // The first 40 bytes still hold the magic, class, byte order, type and machine, all of them
  // right. The refusal shows that the whole header must be there, not just the fields that are
  // compared.
  auto cut = header(ELFCLASS64, ELFDATA2LSB, EM_X86_64);
  cut.resize(40);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // empty: accepted
  };
  // The 32-bit row differs in class and in machine, and expects the message about the class, so
  // the class is reported ahead of the machine. Both ET_DYN, the helper's default, and ET_EXEC
  // count as executables; ET_REL and ET_CORE do not.
  const std::vector<Case> cases = {
      {"a position-independent executable", header(ELFCLASS64, ELFDATA2LSB, EM_X86_64), ""},
      {"a fixed-address executable", header(ELFCLASS64, ELFDATA2LSB, EM_X86_64, ET_EXEC), ""},
      {"the release archive", gzip, "the package is not an executable (no ELF header)"},
      {"the Debian package", deb, "the package is not an executable (no ELF header)"},
      {"a script", script, "the package is not an executable (no ELF header)"},
      {"empty", {}, "the package is not an executable (no ELF header)"},
      {"a header cut short", cut, "the package's ELF header is cut short"},
      {"another machine's", header(ELFCLASS64, ELFDATA2LSB, EM_AARCH64),
       "the package is an executable for AArch64, not for x86-64"},
      {"32-bit", header(ELFCLASS32, ELFDATA2LSB, EM_386), "the package is a 32-bit executable; this machine runs 64-bit ones"},
      {"big-endian", header(ELFCLASS64, ELFDATA2MSB, EM_X86_64), "the package's byte order is not this machine's"},
      {"a shared object's type but relocatable", header(ELFCLASS64, ELFDATA2LSB, EM_X86_64, ET_REL),
       "the package is an ELF file but not an executable"},
      {"a core dump", header(ELFCLASS64, ELFDATA2LSB, EM_X86_64, ET_CORE),
       "the package is an ELF file but not an executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = updater::check_elf_header(c.bytes, x86_64);
    if (*c.error == '\0') {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
  // An aarch64 build takes what an x86-64 one refuses, and the other way round.
  const updater::ElfIdentity aarch64{ELFCLASS64, ELFDATA2LSB, EM_AARCH64};
  // The same two headers as in the table with the verdicts swapped: the accepted machine comes
  // from the identity passed in.
  EXPECT_TRUE(updater::check_elf_header(header(ELFCLASS64, ELFDATA2LSB, EM_AARCH64), aarch64).has_value());
  EXPECT_FALSE(updater::check_elf_header(header(ELFCLASS64, ELFDATA2LSB, EM_X86_64), aarch64).has_value());
}

TEST(PackageExecutable, ThisBuildsIdentityIsTheRunningExecutablesHeader) {
  // On Linux this link leads to the running program, here the test binary itself, whose header
  // must suit the identity its own code reports.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::vector<std::uint8_t> bytes(64);
  self.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read would leave zeros at the end of the buffer, and the check below would then judge
  // bytes that are not in the file.
  ASSERT_EQ(self.gcount(), 64);
  const auto identity = updater::this_build();
  // EM_NONE is the ELF number for no machine; an identity carrying it would describe no real
  // executable.
  EXPECT_NE(identity.machine, EM_NONE);
  const auto checked = updater::check_elf_header(bytes, identity);
  EXPECT_TRUE(checked.has_value()) << checked.error().message;
}

// Gives each test a folder of its own for the scripts that stand in for a package. GoogleTest
// builds a new fixture object for each test, so the numbering of unnamed scripts starts again at
// s0 in an empty folder.
class VersionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/tessary-version-run-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  // Takes away the scripts together with whatever they wrote beside themselves, such as the files
  // started and ran.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path script(const std::string& body, const std::string& name = {}) {
    const auto path = folder_ / (name.empty() ? "s" + std::to_string(count_++) : name);
    // The stream is a temporary, so the file is closed when this statement ends. That matters
    // because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // A newly created file has no execute permission; without this step the script could not be
    // started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  std::filesystem::path folder_;
  int count_ = 0;
};

TEST_F(VersionRun, OnlyAnExitZeroWithTheAnnouncedVersionAsFirstLinePasses) {
  // The package's environment is PATH alone: a value of this process's reaches it not.
  ::setenv("TESSARY_TEST_LEAK", "leaked", 1);
  struct Case {
    const char* name;
    std::string body;
    const char* error;  // empty: passes
  };
  // The first row prints only if --version is the first argument. The failing row prints the right
  // version and is still refused, so the exit status outranks the output. The environment row puts
  // three variables right behind the version: a leaked value would make the line "Tessary
  // 0.2.0leaked" and fail the comparison.
  const std::vector<Case> cases = {
      {"the version", R"(test "$1" = --version && echo "Tessary 0.2.0")", ""},
      {"the version, then more", "echo 'Tessary 0.2.0'; echo 'built today'", ""},
      {"another version", "echo 'Tessary 0.1.0'", "the package reports \"Tessary 0.1.0\", not \"Tessary 0.2.0\""},
      {"nothing", "true", "the package reports \"\", not \"Tessary 0.2.0\""},
      {"a failure", "echo 'Tessary 0.2.0'; exit 3", "the package's --version failed (exit status 3)"},
      {"the environment", "echo \"Tessary 0.2.0$TESSARY_TEST_LEAK$HOME$LD_PRELOAD\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = script(c.body);
    const auto checked = updater::check_reports_version(path, "0.2.0", 5s);
    if (*c.error == '\0') {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message, c.error);
    }
  }
  ::unsetenv("TESSARY_TEST_LEAK");
  // No shell between: a name a shell would split runs as the one program it names.
  const auto path = script("echo 'Tessary 0.2.0'", "s;touch pwned");
  // The file name holds a semicolon and a space. Passed through a shell, it would be cut into a
  // program ending in "s" and the command "touch pwned".
  EXPECT_TRUE(updater::check_reports_version(path, "0.2.0", 5s).has_value());
  // Looks where touch would have put the file, given that a child starts in its parent's working
  // directory.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

TEST_F(VersionRun, APackageThatNeverEndsIsKilledWithWhatItStartedAtTheTimeout) {
  // The script leaves its child's process number here, the one way the test can learn which
  // process to look for.
  const auto started = folder_ / "started";
  // It starts a child of its own that would outlive it, then waits forever.
  const auto path = script("sleep 300 & echo $! > '" + started.string() + "'; echo 'Tessary 0.2.0'; wait");
  // The script has time to write the number and print the right version before the limit. It is
  // refused all the same: correct output does not count until the program has ended.
  const auto checked = updater::check_reports_version(path, "0.2.0", 300ms);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message, "the package's --version did not end within 300 ms");
  std::ifstream pid_file(started);
  pid_t child = 0;
  // Without a number the loop below would look up process 0 and take its absence for success.
  ASSERT_TRUE(pid_file >> child);
  // The whole process group was killed: the child is gone (or a zombie about to be reaped by init).
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    // Opened anew in each round for the current state. The line starts with the process number,
    // the command in brackets and the state; "(sleep)" has no space, so three reads reach the
    // state.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, comm, state;
    // A failed read means the process has no entry any more. Z is a zombie, which has ended but
    // not been collected. The five seconds allowed are far below the child's 300, so its natural
    // end cannot pass for a kill.
    gone = !(stat >> pid >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::yield();
  }
  EXPECT_TRUE(gone);
}

TEST_F(VersionRun, APackageThatCannotStartOrFloodsItsOutputIsRefused) {
  // Nothing was created under this name. The system's reason has to reach the caller as a failed
  // start, not as an exit status of the package.
  auto missing = updater::check_reports_version(folder_ / "missing", "0.2.0", 5s);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "the package cannot be started: No such file or directory");
  // yes repeats the right version without end. The refusal names the amount of output and not the
  // timeout, so the run is given up once it prints too much.
  auto flood = updater::check_reports_version(script("yes 'Tessary 0.2.0'"), "0.2.0", 5s);
  ASSERT_FALSE(flood.has_value());
  EXPECT_EQ(flood.error().message, "the package's --version printed more than a version");
}

TEST_F(VersionRun, TheExecutableCheckReadsTheHeaderBeforeRunningAnything) {
  const auto marker = folder_ / "ran";
  // This script would pass the version check, so the refusal below can come only from the header.
  const auto path = script("touch '" + marker.string() + "'; echo 'Tessary 0.2.0'");
  const auto checked = updater::check_executable(path, "0.2.0", 5s);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().message, "the package is not an executable (no ELF header)");
  // The script's first act is to create this file, so its absence proves that the script never
  // ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(VersionRun, ThePackageManagersMarkerSitsUnderThePrefixOfTheExecutable) {
  // Works on the path alone, and neither file has to exist: bin/tessary at the end gives way to
  // lib/tessary/package-managed under the same prefix.
  EXPECT_EQ(updater::package_marker("/usr/bin/tessary"), "/usr/lib/tessary/package-managed");
  EXPECT_EQ(updater::package_marker("/home/a/tessary-0.1.0-linux-x86_64/bin/tessary"),
            "/home/a/tessary-0.1.0-linux-x86_64/lib/tessary/package-managed");
  const auto executable = folder_ / "usr" / "bin" / "tessary";
  std::filesystem::create_directories(executable.parent_path());
  // The answer is asked for three times: with no lib folder, with the folder but no marker, and
  // with the marker. Only the last counts as managed. The executable itself is never created, just
  // its folder.
  EXPECT_FALSE(updater::package_managed(executable));
  std::filesystem::create_directories(folder_ / "usr" / "lib" / "tessary");
  EXPECT_FALSE(updater::package_managed(executable));
  // The marker is empty, so its presence decides and not its content.
  std::ofstream(folder_ / "usr" / "lib" / "tessary" / "package-managed") << "";
  EXPECT_TRUE(updater::package_managed(executable));
}

}  // namespace
}  // namespace tessary
