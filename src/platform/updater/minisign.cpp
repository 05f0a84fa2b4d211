/*
 * Turns the configured key and the signature text into fixed-size records, then checks a
 * downloaded file against them. The two parsers split text into lines, decode base64 and check
 * prefix and length before copying bytes out by offset. verify compares the key ids, checks the
 * package signature over the file or its hash, and last checks the global signature over the
 * trusted comment; a failure at any step ends it. trusted_field only splits text, so its answer
 * carries weight once verify has succeeded on that comment.
 */
#include "platform/updater/minisign.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

namespace tessary::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init returns 0 the first time and 1 when the library is already initialised, so both
  // count as ready. The static runs it once, even with several threads calling.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  // libsodium takes no null buffer, which is what an empty text and an empty vector hold.
  if (text.empty()) return std::vector<std::uint8_t>{};
  // Base64 decodes to fewer bytes than it has characters, so the text's size is room enough; 152
  // characters give at most 114 bytes. The vector is cut to the real length afterwards.
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line, so
// "a\nb\n" and "a\nb" both give two lines, while an empty line in the middle is kept and counted.
// A carriage return before the newline is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Reads exactly N bytes from `from` without a bounds check, so callers compare the record's length
// first.
template <std::size_t N>
void copy(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::copy_n(from, N, to.begin());
}

struct FdCloser {
  int fd;
  ~FdCloser() { if (fd >= 0) ::close(fd); }
};

// BLAKE2b-512 of the file, read in 64 KiB pieces.
platform::Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> hash_file(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) return platform::fail("could not read the downloaded package");
    if (got == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// The legacy "Ed" form signs the whole file; it is mapped rather than read into memory.
bool verify_whole(const PublicKey& key, const Signature& signature, int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is checked as an empty message instead.
  if (size == 0)
    return crypto_sign_verify_detached(signature.signature.data(), nullptr, 0, key.key.data()) == 0;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  const bool ok = crypto_sign_verify_detached(signature.signature.data(),
                                              static_cast<const unsigned char*>(mapped), size,
                                              key.key.data()) == 0;
  ::munmap(mapped, size);
  return ok;
}

}  // namespace

platform::Result<PublicKey> parse_public_key(std::string_view configured) {
  if (!sodium_ready()) return platform::fail("libsodium could not be initialised");
  const auto file = base64(configured);
  if (!file) return platform::fail("the configured public key is not base64");
  const std::string text(file->begin(), file->end());
  const auto parts = lines(text);
  if (parts.size() != 2 || !parts[0].starts_with("untrusted comment:"))
    return platform::fail("the configured public key is not a minisign public-key file");
  const auto record = base64(parts[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which gives the offsets 2 and 10
  // below. The size test must come first, since the indexing after it relies on it.
  if (!record || record->size() != 42 || (*record)[0] != 'E' || (*record)[1] != 'd')
    return platform::fail("the configured public key is not a minisign Ed25519 key");
  PublicKey key;
  copy(key.id, record->data() + 2);
  copy(key.key, record->data() + 10);
  return key;
}

platform::Result<Signature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return platform::fail("libsodium could not be initialised");
  const auto parts = lines(text);
  // Lines after the fourth are ignored. The count is tested first because parts[2] is read in the
  // same condition.
  if (parts.size() < 4 || !parts[0].starts_with("untrusted comment:") ||
      !parts[2].starts_with(kTrustedPrefix))
    return platform::fail("the package signature is not a minisign signature");
  const auto record = base64(parts[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The second letter chooses what
  // verify feeds to Ed25519: 'd' the file's bytes, 'D' their hash.
  if (!record || record->size() != 74 || (*record)[0] != 'E' ||
      ((*record)[1] != 'd' && (*record)[1] != 'D'))
    return platform::fail("the package signature is not a minisign Ed25519 signature");
  const auto global = base64(parts[3]);
  if (!global || global->size() != 64)
    return platform::fail("the package signature has no valid global signature");
  Signature signature;
  signature.prehashed = (*record)[1] == 'D';
  copy(signature.key_id, record->data() + 2);
  copy(signature.signature, record->data() + 10);
  signature.trusted_comment = std::string(parts[2].substr(kTrustedPrefix.size()));
  copy(signature.global_signature, global->data());
  return signature;
}

platform::Result<> verify(const PublicKey& key, const Signature& signature,
                          const std::filesystem::path& file) {
  if (!sodium_ready()) return platform::fail("libsodium could not be initialised");
  // The id is only a label that gives a mismatched key its own message; what proves the package is
  // the signature check further down.
  if (signature.key_id != key.id)
    return platform::fail("the package is signed with another key than the one this build trusts");
  FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0) return platform::fail("could not open the downloaded package");
  bool ok = false;
  if (signature.prehashed) {
    auto digest = hash_file(fd.fd);
    if (!digest) return std::unexpected(digest.error());
    // For the prehashed form the signed message is the 64-byte digest itself, not the file.
    ok = crypto_sign_verify_detached(signature.signature.data(), digest->data(), digest->size(),
                                     key.key.data()) == 0;
  } else {
    ok = verify_whole(key, signature, fd.fd);
  }
  if (!ok) return platform::fail("the package's signature does not verify");
  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 raw signature bytes followed directly by the comment, without its
  // "trusted comment: " prefix or line ending. Keeping either in trusted_comment would make this
  // check fail.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return platform::fail("the package signature's trusted comment does not verify");
  return {};
}

std::string trusted_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const auto field = comment.substr(0, end);
    // The size test keeps field[name.size()] in range, and the colon test demands the whole name:
    // for "file", the field "file:abc" gives "abc", but "filename:abc" has 'n' at index 4 and is
    // passed over. A bare "file:" ends the search with an empty value.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return {};
}

std::string trusted_version(std::string_view comment) { return trusted_field(comment, "version"); }

}  // namespace tessary::updater
