// One update attempt of the real updater service, without the shell around it:
//
//   install_probe <installed executable>
//
// asks the test build's endpoint, downloads, verifies and installs over the given file, and
// prints "none", "installed <version>" or "error: <text>". The crash tests kill it at each step
// of the install; it runs as another user to meet an installation it cannot write.
#include <cstdio>
#include <filesystem>

#include "platform/updater/updater_service.h"
#include "update/test_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: install_probe <installed executable>\n", stderr);
    return 2;
  }
  tessary::updater::UpdaterService service(tessary::test::update_settings(),
                                           std::filesystem::absolute(argv[1]));
  auto updater = service.obtain();
  if (!updater) return std::printf("error: %s\n", updater.error().message.c_str()), 1;
  auto update = (*updater)->check();
  if (!update) return std::printf("error: %s\n", update.error().message.c_str()), 1;
  if (!*update) return std::puts("none"), 0;
  auto done = (*update)->download_and_install({}, {});
  if (!done) return std::printf("error: %s\n", done.error().message.c_str()), 1;
  std::printf("installed %s\n", (*update)->version().c_str());
  return 0;
}
