/*
 * Decides whether a downloaded package is the one asked for and can run here. check_file_binding
 * compares the file name in the signature's trusted comment with the name built from version and
 * target. check_executable reads the start of the file, holds its ELF header against this build's
 * class, byte order and machine, and only then starts the file with --version to compare the first
 * line it prints. One deadline covers both reading that output and waiting for the exit, and the
 * child is reaped before its result is judged.
 */
#include "platform/updater/package_check.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/updater/minisign.h"

namespace tessary::updater {
namespace {

using Clock = std::chrono::steady_clock;

// What the version check keeps of the package's output; a version line is far shorter.
constexpr std::size_t kMaxOutput = 4096;

// Sole owner of a descriptor. reset leaves -1 behind, so closing early and the destructor's later
// call do not close the same number twice, which could hit a descriptor opened in between.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// Pairs init with destroy for every way out of the caller. Copying is off because two copies would
// destroy the same actions twice.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Joins two bytes in the file's own byte order, not this machine's. The bytes 3E 00 read as 0x003E
// (62, EM_X86_64) when little, and as 0x3E00 otherwise. The caller makes sure that at + 1 is
// inside the span.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at, bool little) {
  return little ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)
                : static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::string describe_machine(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "i386";
    case EM_ARM: return "ARM";
    case EM_RISCV: return "RISC-V";
    default: return "machine " + std::to_string(machine);
  }
}

// Reaps the child, killing its whole process group once the deadline has passed. Returns the
// wait status, or nothing when it had to be killed.
std::optional<int> reap(pid_t child, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    // An interrupted wait is tried again on the next round; another error means there is no child
    // to wait for, so no status can be had.
    if (done < 0 && errno != EINTR) return std::nullopt;
    // The negative pid below addresses the process group, which has the child's pid as its id
    // because the child is spawned as the leader of a new group. The blocking wait after the kill
    // collects the child so that it does not stay a zombie.
    if (Clock::now() >= deadline) {
      ::kill(-child, SIGKILL);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    // The output has ended, so the child is exiting; this wait is short.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

std::string package_name(std::string_view version, std::string_view target) {
  return "tessary-" + std::string(version) + "-" + std::string(target);
}

// Compares the whole name, so a package correctly signed for another version or target is refused
// too. This looks at text only; the signature over the comment is checked by verify.
platform::Result<> check_file_binding(std::string_view trusted_comment, std::string_view version,
                                      std::string_view target) {
  const std::string expected = package_name(version, target);
  const std::string signed_file = trusted_field(trusted_comment, "file");
  if (signed_file == expected) return {};
  return platform::fail("the package is signed as the file " +
                        (signed_file.empty() ? std::string("(none)") : signed_file) +
                        ", not as the update package " + expected);
}

// The values come from how this program was compiled, so the package is held to the same kind of
// executable as the one running.
ElfIdentity this_build() {
  ElfIdentity identity;
  identity.elf_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  identity.data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
  identity.machine = EM_X86_64;
#elif defined(__aarch64__)
  identity.machine = EM_AARCH64;
#elif defined(__i386__)
  identity.machine = EM_386;
#elif defined(__arm__)
  identity.machine = EM_ARM;
#elif defined(__riscv)
  identity.machine = EM_RISCV;
#else
  identity.machine = EM_NONE;  // no package is taken for a machine this list does not know
#endif
  return identity;
}

platform::Result<> check_elf_header(std::span<const std::uint8_t> header, const ElfIdentity& expected) {
  // e_ident (16 bytes), e_type and e_machine: the 20 bytes every class shares.
  if (header.size() < 20 || header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 ||
      header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3)
    return platform::fail("the package is not an executable (no ELF header)");
  // The full header is 64 bytes for the 64-bit class and 52 for the 32-bit one. A class byte that
  // is neither is measured as 32-bit here and refused by the class comparison that follows.
  const std::size_t full = header[EI_CLASS] == ELFCLASS64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (header.size() < full) return platform::fail("the package's ELF header is cut short");
  if (header[EI_CLASS] != expected.elf_class)
    return platform::fail(std::string("the package is a ") + (header[EI_CLASS] == ELFCLASS64 ? "64" : "32") +
                          "-bit executable; this machine runs " +
                          (expected.elf_class == ELFCLASS64 ? "64" : "32") + "-bit ones");
  if (header[EI_DATA] != expected.data)
    return platform::fail("the package's byte order is not this machine's");
  if (header[EI_VERSION] != EV_CURRENT) return platform::fail("the package's ELF version is unknown");
  // e_type and e_machine are two-byte fields, so the byte order has to be settled before either is
  // read.
  const bool little = header[EI_DATA] == ELFDATA2LSB;
  const std::uint16_t type = read16(header, 16, little);
  // ET_DYN is accepted beside ET_EXEC because position-independent executables carry that type.
  if (type != ET_EXEC && type != ET_DYN) return platform::fail("the package is an ELF file but not an executable");
  const std::uint16_t machine = read16(header, 18, little);
  if (machine != expected.machine)
    return platform::fail("the package is an executable for " + describe_machine(machine) + ", not for " +
                          describe_machine(expected.machine));
  return {};
}

platform::Result<> check_reports_version(const std::filesystem::path& file, std::string_view version,
                                         std::chrono::milliseconds timeout) {
  int ends[2];
  // Close-on-exec keeps both pipe ends from leaking into the package. The copy that dup2 makes on
  // its standard output does not inherit the flag, so that one stays open.
  if (::pipe2(ends, O_CLOEXEC) != 0) return platform::fail(std::string("cannot start the package: ") + std::strerror(errno));
  Fd output(ends[0]);
  Fd output_write(ends[1]);

  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), output_write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  SpawnAttributes attributes;
  // A process group of its own, so that a timeout ends whatever it started; default signal
  // dispositions and an empty mask, whatever this process's threads had.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(attributes.get(), 0);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &all);

  // argv and envp hold plain pointers into these strings, which must stay alive and unchanged
  // until posix_spawn returns. Both arrays end with a null pointer, as exec requires.
  std::string program = file.string();
  std::string flag = "--version";
  std::array<char*, 3> argv{program.data(), flag.data(), nullptr};
  // Nothing of this process's environment: no preload, no library path, no display, no site
  // override; only where the usual tools live.
  std::string path = "PATH=/usr/bin:/bin";
  std::array<char*, 2> envp{path.data(), nullptr};

  const auto deadline = Clock::now() + timeout;
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  // This process must give up its own write end, or the pipe would never report its end and the
  // loop below would run until the deadline. posix_spawn returns its error number rather than
  // setting errno, hence strerror(spawned).
  output_write.reset();
  if (spawned != 0) return platform::fail(std::string("the package cannot be started: ") + std::strerror(spawned));

  std::string text;
  bool too_long = false;
  for (;;) {
    // Worked out anew each round, so a package that prints slowly, or a signal that interrupts
    // poll, cannot stretch the total time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd readable{.fd = output.get(), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Zero is a timeout and a negative value an error. Either way reading stops and reap settles
    // how the child ended.
    if (ready <= 0) break;
    std::array<char, 1024> buffer;
    const ssize_t got = ::read(output.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Exactly 4096 bytes are still accepted; one more sets too_long. The piece that crosses the
    // limit is not kept, so text stays bounded.
    if (text.size() + static_cast<std::size_t>(got) > kMaxOutput) {
      too_long = true;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  // Closed before waiting: a child still writing then gets SIGPIPE or a write error instead of
  // blocking on a full pipe.
  output.reset();
  // After a flood the deadline is now, so reap kills the group on its first round unless the child
  // has already exited.
  const auto status = reap(child, too_long ? Clock::now() : deadline);
  // A flood is refused as such, whether the package was killed or ended on its own once the pipe
  // closed (a script whose writer dies of SIGPIPE exits 141 before it can be killed).
  if (too_long) return platform::fail("the package's --version printed more than a version");
  if (!status)
    return platform::fail("the package's --version did not end within " + std::to_string(timeout.count()) +
                          " ms");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return platform::fail("the package's --version failed (" +
                          (WIFEXITED(*status) ? "exit status " + std::to_string(WEXITSTATUS(*status))
                                              : "signal " + std::to_string(WTERMSIG(*status))) +
                          ")");
  const std::string expected = "Tessary " + std::string(version);
  // Without a newline find gives npos and the whole text is the line. For version 1.4.0, "Tessary
  // 1.4.0\nmore" passes, while "Tessary 1.4.0 " with a trailing space does not.
  const std::string first_line = text.substr(0, text.find('\n'));
  if (first_line != expected)
    return platform::fail("the package reports \"" + first_line.substr(0, 80) + "\", not \"" + expected + "\"");
  return {};
}

platform::Result<> check_executable(const std::filesystem::path& file, std::string_view version,
                                    std::chrono::milliseconds timeout) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return platform::fail(std::string("cannot read the downloaded package: ") + std::strerror(errno));
  // Sized for the larger of the two header forms. A read may return less than asked, so the loop
  // goes on until the buffer is full or the file ends.
  std::array<std::uint8_t, sizeof(Elf64_Ehdr)> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    const ssize_t got = ::read(fd.get(), header.data() + have, header.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return platform::fail(std::string("cannot read the downloaded package: ") + std::strerror(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Only the bytes really read are passed on, so a short file is reported as such and not judged
  // on the buffer's zeros. This check comes before the run so that a file for another machine is
  // refused with a clear reason and never started.
  if (auto elf = check_elf_header(std::span(header.data(), have), this_build()); !elf) return elf;
  return check_reports_version(file, version, timeout);
}

}  // namespace tessary::updater
