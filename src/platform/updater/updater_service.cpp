/*
 * Finds a newer release and replaces the installed executable with it. UpdaterService::obtain
 * validates the settings and freezes them into a Configuration; DocumentUpdater::check asks the
 * endpoints in order and returns a PackageUpdate if the announced version is newer;
 * download_and_install then fetches, verifies and installs the package. The three share the
 * Configuration through a shared_ptr, so an update stays usable after its updater is gone. The
 * order inside download_and_install matters: the downloaded file is run only after its signature,
 * signed version and signed file name have been accepted.
 */
#include "platform/updater/updater_service.h"

#include <type_traits>
#include <utility>

#include "platform/updater/install.h"
#include "platform/updater/minisign.h"
#include "platform/updater/package_check.h"
#include "platform/updater/package_marker.h"
#include "platform/updater/release_document.h"
#include "support/semver.h"

namespace tessary::updater {
namespace {

using platform::UpdateErrorKind;
using platform::UpdateResult;

// Immutable once built, as it is held through pointers to const. The copied `limits` still share
// the service's `cancelled` flag, so UpdaterService::cancel also reaches updaters handed out
// earlier. `desktop_proxies` is borrowed, not owned.
struct Configuration {
  std::vector<std::string> endpoints;
  PublicKey key;
  semver::Version running;
  std::filesystem::path executable;
  Limits limits;
  platform::ProxyLookup* desktop_proxies;
};

// A failure of the plain helpers, with the kind the caller knows it to be; a transfer cut short
// by the shell's exit stays Cancelled.
template <class T>
UpdateResult<T> as(UpdateErrorKind kind, platform::Result<T> result) {
  if (result) {
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
  }
  // Cancelled outranks the caller's kind: a package download stopped by the shell's exit comes
  // back as Cancelled, although the call site passes Network.
  const bool cancelled = result.error().kind == UpdateErrorKind::Cancelled;
  return platform::update_fail(cancelled ? UpdateErrorKind::Cancelled : kind, std::move(result.error().message));
}

class PackageUpdate final : public platform::Update {
 public:
  // `version_` has to stay declared after `release_`: members are initialised in declaration
  // order, and its initialiser reads `release_`, not the parameter that has been moved from.
  PackageUpdate(std::shared_ptr<const Configuration> configuration, Release release)
      : configuration_(std::move(configuration)), release_(std::move(release)),
        version_(release_.version.text()) {}

  const std::string& version() const override { return version_; }

  // Asks the file system anew on each call. download_and_install calls it again, so a marker or a
  // permission that changed since the user was shown the update is still noticed.
  UpdateResult<> installable() const override {
    const auto& installed = configuration_->executable;
    if (package_managed(installed))
      return platform::update_fail(UpdateErrorKind::PackageManaged,
                                   "this installation is managed by the system's package manager (" +
                                       package_marker(installed).string() + "); it is updated through it");
    return as(UpdateErrorKind::NotWritable, check_writable(installed));
  }

  UpdateResult<> download_and_install(platform::ChunkProgress on_chunk,
                                      platform::DownloadFinished on_finished) override {
    const auto& installed = configuration_->executable;
    // Everything that can be refused before the download is refused first.
    if (auto allowed = installable(); !allowed) return allowed;
    auto signature = as(UpdateErrorKind::Signature, parse_signature(release_.signature));
    if (!signature) return std::unexpected(signature.error());
    // Comparing key ids costs no download and gives a clearer message than a failed verification.
    // It proves nothing about the package itself; verify does that on the staged file.
    if (signature->key_id != configuration_->key.id)
      return platform::update_fail(UpdateErrorKind::Signature,
                                   "the package is signed with another key than the one this build trusts");

    // The download goes to a staged file and not to the installed one, so a failure in any of the
    // checks below leaves the running installation as it was.
    auto staged = as(UpdateErrorKind::Install, Staged::beside(installed));
    if (!staged) return std::unexpected(staged.error());
    if (auto fetched = fetch_to_file(release_.url, staged->fd(), configuration_->limits,
                                     configuration_->desktop_proxies, on_chunk); !fetched)
      return as(UpdateErrorKind::Network, std::move(fetched));
    // Marks the end of the transfer only; the package has not been verified yet and may still be
    // refused.
    if (on_finished) on_finished();

    if (auto verified = verify(configuration_->key, *signature, staged->path()); !verified)
      return as(UpdateErrorKind::Signature, std::move(verified));
    // The trusted comment is covered by the signature: a package signed for another version
    // (an older release replayed as a newer one) is refused...
    const std::string signed_for = trusted_version(signature->trusted_comment);
    if (signed_for != version_)
      return platform::update_fail(UpdateErrorKind::Signature,
                                   "the package is signed for version " +
                                       (signed_for.empty() ? std::string("(none)") : signed_for) +
                                       ", not for the announced " + version_);
    // ...and so is one signed as another file of the release (its archive, its Debian package,
    // another target's package).
    if (auto bound = check_file_binding(signature->trusted_comment, version_, current_target()); !bound)
      return as(UpdateErrorKind::Signature, std::move(bound));
    // The last word before the rename: an executable of this machine that reports the version.
    bool refused = false;
    // install can fail through its own work or because the callback turned the file down, and both
    // come back as one error. `refused` tells them apart: a file that does not report the version
    // gives Signature, while a failure before or after the callback gives Install.
    auto done = staged->install(installed, [&](const std::filesystem::path& file) {
      auto accepted = check_executable(file, version_, configuration_->limits.version_run);
      refused = !accepted;
      return accepted;
    });
    return as(refused ? UpdateErrorKind::Signature : UpdateErrorKind::Install, std::move(done));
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

  UpdateResult<std::unique_ptr<platform::Update>> check() override {
    // Holds the latest failure, so when no endpoint is usable the caller sees the last one's
    // error. The initial text remains only if the list is empty.
    platform::UpdateError last{UpdateErrorKind::Network, "no update endpoint is configured"};
    // The first endpoint with a usable answer decides.
    for (const auto& endpoint : configuration_->endpoints) {
      auto text = fetch_text(endpoint, configuration_->limits, configuration_->desktop_proxies);
      if (!text) {
        last = {text.error().kind == UpdateErrorKind::Server ? UpdateErrorKind::Server : UpdateErrorKind::Network,
                text.error().message};
        continue;
      }
      auto release = parse_release(*text, current_target());
      if (!release) {
        // A document that cannot be used counts like a failed transfer, and the next endpoint gets
        // its turn.
        last = {UpdateErrorKind::Network, release.error().message};
        continue;
      }
      // A null pointer is a success that means "up to date". With 1.4.0 running, an announced
      // 1.4.0 or 1.3.9 ends the check here; later endpoints are not asked, even if they would
      // announce 1.5.0.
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
                               platform::ProxyLookup* desktop_proxies, Limits limits)
    : settings_(std::move(settings)), executable_(std::move(executable)),
      desktop_proxies_(desktop_proxies), limits_(limits) {
  // The settings decide the package limit, replacing whatever `limits` carried; the other limits
  // are kept as passed.
  limits_.package_bytes = settings_.max_package_bytes;
}

bool UpdaterService::configured() const {
  // Tests presence only. A malformed key or an endpoint that is not https passes here and is
  // reported by obtain.
  return !settings_.public_key.empty() && !settings_.endpoints.empty();
}

// Checks everything that needs no network, so a faulty setup is reported as NotConfigured before
// any request. One endpoint that is not https rejects the whole list instead of being skipped.
UpdateResult<std::unique_ptr<platform::Updater>> UpdaterService::obtain() {
  const auto unusable = [](std::string message) {
    return platform::update_fail(UpdateErrorKind::NotConfigured, std::move(message));
  };
  if (settings_.public_key.empty()) return unusable("updates are not configured in this build (no public key)");
  if (settings_.endpoints.empty()) return unusable("no update endpoint is configured");
  for (const auto& endpoint : settings_.endpoints)
    if (!is_https(endpoint)) return unusable("the update endpoint " + log::redact(endpoint) + " is not https; refused");
  auto key = parse_public_key(settings_.public_key);
  if (!key) return unusable(key.error().message);
  auto running = semver::parse(settings_.version);
  if (!running) return unusable("the running version \"" + settings_.version + "\" is not a semantic version");
  if (executable_.empty()) return unusable("the installed executable is unknown");
  // The settings are copied at this point, so each call to obtain yields an updater with a
  // Configuration of its own.
  return std::make_unique<DocumentUpdater>(std::make_shared<const Configuration>(
      Configuration{settings_.endpoints, *key, *running, executable_, limits_, desktop_proxies_}));
}

}  // namespace tessary::updater
