#pragma once
// What an update package must be besides well signed: the file the release tool signed as the
// update package for this version and target (the trusted comment's "file:" field), and an
// executable of this machine that reports the announced version. The release signs its archive
// and Debian package with the same key and version, so a signature alone would let a changed
// release document hand out either of them in place of the executable.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessary::updater {

// The update package's name as scripts/release writes it: "tessary-<version>-<target>".
std::string package_name(std::string_view version, std::string_view target);

// Fails unless the trusted comment's "file:" field names exactly that package.
platform::Result<> check_file_binding(std::string_view trusted_comment, std::string_view version,
                                      std::string_view target);

// The fields of an ELF header that say which machines can run the file.
struct ElfIdentity {
  std::uint8_t elf_class = 0;  // ELFCLASS32 / ELFCLASS64
  std::uint8_t data = 0;       // ELFDATA2LSB / ELFDATA2MSB
  std::uint16_t machine = 0;   // EM_X86_64, EM_AARCH64, ...
};

// The running build's: what it was compiled for.
ElfIdentity this_build();

// Fails unless `header` (the file's first bytes, at least the 64 of an ELF header) is the header
// of an executable or position-independent executable of `expected`'s class, byte order and
// machine.
platform::Result<> check_elf_header(std::span<const std::uint8_t> header, const ElfIdentity& expected);

// Runs `file --version` (no shell, an environment of PATH alone, stdin and stderr on /dev/null,
// a process group of its own killed at `timeout`) and fails unless it exits 0 with
// "Tessary <version>" as its first line.
platform::Result<> check_reports_version(const std::filesystem::path& file, std::string_view version,
                                         std::chrono::milliseconds timeout);

// Both checks on the staged file, which must be executable and closed for writing.
platform::Result<> check_executable(const std::filesystem::path& file, std::string_view version,
                                    std::chrono::milliseconds timeout);

}  // namespace tessary::updater
