#pragma once
// The updater settings of the test build: the key pair made when the build was configured and
// the release server on 127.0.0.1 (tests/gui.cmake).
#include <string>

#include "config/config.h"
#include "platform/updater.h"

namespace tessary::test {

inline platform::UpdaterSettings update_settings() {
  return {.endpoints = {TESSARY_TEST_UPDATE_ENDPOINT},
          .public_key = TESSARY_TEST_UPDATE_PUBLIC_KEY,
          .version = std::string(config::version()),
          .max_package_bytes = TESSARY_TEST_UPDATE_MAX_BYTES};
}

}  // namespace tessary::test
