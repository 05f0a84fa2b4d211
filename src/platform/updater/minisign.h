#pragma once
// Minisign signatures over Ed25519 (libsodium): the public key in its 152-character form, the
// four-line .minisig text, and the check of a file against both. Both signature variants are
// taken: "Ed" signs the file itself, "ED" (minisign's default) signs its BLAKE2b-512 hash. The
// global signature covers the signature and the trusted comment, so the comment cannot be
// swapped.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tessary::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The configured key: base64 of the two-line minisign .pub file (a comment line, then base64 of
// "Ed", the 8-byte key id and the 32-byte key).
platform::Result<PublicKey> parse_public_key(std::string_view configured);

// The text of a .minisig file.
platform::Result<Signature> parse_signature(std::string_view text);

// Verifies `file` (read in bounded pieces for "ED") and the trusted comment against `key`.
platform::Result<> verify(const PublicKey& key, const Signature& signature,
                          const std::filesystem::path& file);

// The value of the trusted comment's field `name` ("file" for "file:<value>"), empty when it has
// none; the first such field counts.
std::string trusted_field(std::string_view trusted_comment, std::string_view name);

// The value of the trusted comment's "version:" field, empty when it has none. The release tool
// writes "version:<version> file:<package name>".
std::string trusted_version(std::string_view trusted_comment);

}  // namespace tessary::updater
