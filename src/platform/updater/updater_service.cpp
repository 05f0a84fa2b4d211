#include "platform/updater/updater_service.h"

#include <utility>

#include "platform/updater/install.h"
#include "platform/updater/minisign.h"
#include "platform/updater/release_document.h"
#include "support/semver.h"

namespace tessary::updater {
namespace {

struct Configuration {
  std::vector<std::string> endpoints;
  PublicKey key;
  semver::Version running;
  std::filesystem::path executable;
  Limits limits;
};

class PackageUpdate final : public platform::Update {
 public:
  PackageUpdate(std::shared_ptr<const Configuration> configuration, Release release)
      : configuration_(std::move(configuration)), release_(std::move(release)),
        version_(release_.version.text()) {}

  const std::string& version() const override { return version_; }

  platform::Result<> download_and_install(platform::ChunkProgress on_chunk,
                                          platform::DownloadFinished on_finished) override {
    const auto& installed = configuration_->executable;
    // Everything that can be refused before the download is refused first.
    auto signature = parse_signature(release_.signature);
    if (!signature) return std::unexpected(signature.error());
    if (signature->key_id != configuration_->key.id)
      return platform::fail("the package is signed with another key than the one this build trusts");
    if (auto writable = check_writable(installed); !writable) return writable;

    auto staged = Staged::beside(installed);
    if (!staged) return std::unexpected(staged.error());
    if (auto fetched = fetch_to_file(release_.url, staged->fd(), configuration_->limits, on_chunk); !fetched)
      return fetched;
    if (on_finished) on_finished();

    if (auto verified = verify(configuration_->key, *signature, staged->path()); !verified)
      return verified;
    // The trusted comment is covered by the signature: a package signed for another version
    // (an older release replayed as a newer one) is refused.
    const std::string signed_for = trusted_version(signature->trusted_comment);
    if (signed_for != version_)
      return platform::fail("the package is signed for version " +
                            (signed_for.empty() ? std::string("(none)") : signed_for) +
                            ", not for the announced " + version_);
    return staged->install(installed);
  }

 private:
  std::shared_ptr<const Configuration> configuration_;
  Release release_;
  std::string version_;
};

class DocumentUpdater final : public platform::Updater {
 public:
  explicit DocumentUpdater(std::shared_ptr<const Configuration> configuration)
      : configuration_(std::move(configuration)) {}

  platform::Result<std::unique_ptr<platform::Update>> check() override {
    platform::Error last{"no update endpoint is configured"};
    // The first endpoint with a usable answer decides.
    for (const auto& endpoint : configuration_->endpoints) {
      auto text = fetch_text(endpoint, configuration_->limits);
      if (!text) {
        last = text.error();
        continue;
      }
      auto release = parse_release(*text, current_target());
      if (!release) {
        last = release.error();
        continue;
      }
      if (semver::compare(release->version, configuration_->running) <= 0) return nullptr;
      return std::make_unique<PackageUpdate>(configuration_, std::move(*release));
    }
    return std::unexpected(last);
  }

 private:
  std::shared_ptr<const Configuration> configuration_;
};

}  // namespace

UpdaterService::UpdaterService(platform::UpdaterSettings settings, std::filesystem::path executable,
                               Limits limits)
    : settings_(std::move(settings)), executable_(std::move(executable)), limits_(limits) {
  limits_.package_bytes = settings_.max_package_bytes;
}

platform::Result<std::unique_ptr<platform::Updater>> UpdaterService::obtain() {
  if (settings_.endpoints.empty()) return platform::fail("no update endpoint is configured");
  for (const auto& endpoint : settings_.endpoints)
    if (!is_https(endpoint))
      return platform::fail("the update endpoint " + redact(endpoint) + " is not https; refused");
  auto key = parse_public_key(settings_.public_key);
  if (!key) return std::unexpected(key.error());
  auto running = semver::parse(settings_.version);
  if (!running) return platform::fail("the running version \"" + settings_.version + "\" is not a semantic version");
  if (executable_.empty()) return platform::fail("the installed executable is unknown");
  return std::make_unique<DocumentUpdater>(std::make_shared<const Configuration>(
      Configuration{settings_.endpoints, *key, *running, executable_, limits_}));
}

}  // namespace tessary::updater
