// Minisign public keys and signatures: any text in the key setting or the .minisig download,
// and the check of a package against whatever parsed.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "check.h"
#include "platform/updater/minisign.h"

namespace {

// A small package to verify signatures against, in memory.
const std::string& package_path() {
  static const std::string path = [] {
    const int fd = ::memfd_create("package", 0);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, "package", 7) == 7);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary::updater;
  const auto text = tessary::fuzz::text(data, size);
  (void)parse_public_key(text);
  const auto signature = parse_signature(text);
  if (!signature) return 0;
  (void)trusted_version(signature->trusted_comment);
  // A key of the signature's own id reaches the signature checks; no input can pass them.
  PublicKey key;
  key.id = signature->key_id;
  FUZZ_CHECK(!verify(key, *signature, package_path()));
  return 0;
}
