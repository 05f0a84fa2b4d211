#pragma once
// The updater service: asks the configured endpoints for the release document, compares its
// version with the running one, and downloads, verifies and installs the package for this
// platform in place of the installed executable.
#include <filesystem>

#include "platform/proxy_lookup.h"
#include "platform/updater.h"
#include "platform/updater/transfer.h"

namespace tessary::updater {

class UpdaterService final : public platform::UpdaterService {
 public:
  // `executable` is the installed file an update replaces: resolved at start-up, since the
  // running process's own link names a deleted file once it has been replaced.
  // `desktop_proxies` (may be null: the environment's proxy or none) must outlive the service
  // and every updater and update it makes.
  UpdaterService(platform::UpdaterSettings settings, std::filesystem::path executable,
                 platform::ProxyLookup* desktop_proxies = nullptr, Limits limits = {});

  bool configured() const override;
  platform::UpdateResult<std::unique_ptr<platform::Updater>> obtain() override;
  // Ends every transfer in flight or to come within about a second; for the shell's exit.
  void cancel() { limits_.cancelled->store(true); }

 private:
  platform::UpdaterSettings settings_;
  std::filesystem::path executable_;
  platform::ProxyLookup* desktop_proxies_;
  Limits limits_;
};

}  // namespace tessary::updater
