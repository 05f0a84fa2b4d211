// One update attempt of the real updater service, without the shell around it:
//
//   install_probe <installed executable>
//
// asks the test build's endpoint, downloads, verifies and installs over the given file, and
// prints "none", "installed <version>" or "error: <text> [<kind>]". The crash tests kill it at each step
// of the install; it runs as another user to meet an installation it cannot write.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/updater/updater_service.h"
#include "update/test_settings.h"

namespace {

const char* kind_name(tessary::platform::UpdateErrorKind kind) {
  using Kind = tessary::platform::UpdateErrorKind;
  switch (kind) {
    case Kind::Network: return "network";
    case Kind::Signature: return "signature";
    case Kind::NotWritable: return "not writable";
    case Kind::PackageManaged: return "package managed";
    case Kind::NotConfigured: return "not configured";
    case Kind::Install: return "install";
    case Kind::Server: return "server";
    case Kind::Cancelled: return "cancelled";
    case Kind::Failed:
    case Kind::Gone:
    case Kind::Unavailable:
    case Kind::Refused:
    case Kind::Invalid: break;
  }
  return "unknown";
}

int failed(const tessary::platform::UpdateError& error) {
  std::printf("error: %s [%s]\n", error.message.c_str(), kind_name(error.kind));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: install_probe <installed executable>\n", stderr);
    return 2;
  }
  tessary::updater::UpdaterService service(tessary::test::update_settings(),
                                           std::filesystem::absolute(argv[1]));
  auto updater = service.obtain();
  if (!updater) return failed(updater.error());
  auto update = (*updater)->check();
  if (!update) return failed(update.error());
  if (!*update) return std::puts("none"), 0;
  auto done = (*update)->download_and_install({}, {});
  if (!done) return failed(done.error());
  std::printf("installed %s\n", (*update)->version().c_str());
  return 0;
}
