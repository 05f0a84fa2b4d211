#pragma once
// The updater service: finds the latest release at the configured endpoints, downloads its
// package, verifies its signature against the configured public key and installs it in place
// of the running executable. Every operation blocks; called off the UI thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

// What the service is configured with: the embedded configuration's updater section.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // https URLs of the release document
  // Base64 of the two-line minisign public-key file (152 characters): the only key a package
  // may be signed with.
  std::string public_key;
  std::string version;  // the running version, in semantic-versioning text form
  std::uint64_t max_package_bytes = 512ull << 20;  // a larger package is refused mid-download
};

// An update attempt fails with the shared error model; its kinds are Network, Signature,
// NotWritable, PackageManaged, NotConfigured, Install and Cancelled.
using UpdateErrorKind = ErrorKind;
using UpdateError = Error;

template <class T = void>
using UpdateResult = Result<T>;

inline std::unexpected<UpdateError> update_fail(UpdateErrorKind kind, std::string message) {
  return fail(kind, std::move(message));
}

// Called for every received chunk with its length and the total length when the server
// announced one.
using ChunkProgress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
using DownloadFinished = std::function<void()>;

// A newer release that the endpoint announced.
class Update {
 public:
  virtual ~Update() = default;
  // The new version in semantic-versioning text form.
  virtual const std::string& version() const = 0;
  // Whether this installation may replace its executable itself; fails, before anything is
  // downloaded, for an installation the system's package manager owns (PackageManaged) or one
  // this user cannot write (NotWritable).
  virtual UpdateResult<> installable() const = 0;
  // Downloads the package, verifies it and installs it. A package whose signature does not
  // verify is never installed; on any error the installed files are left as they were.
  virtual UpdateResult<> download_and_install(ChunkProgress on_chunk, DownloadFinished on_finished) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The latest release for this platform when it is newer than the running version; a null
  // pointer when it is not. Fails when no endpoint gives a usable answer.
  virtual UpdateResult<std::unique_ptr<Update>> check() = 0;
};

class UpdaterService {
 public:
  virtual ~UpdaterService() = default;
  // Whether the build configured self-update at all (a public key and an endpoint). Without
  // one no request is ever made.
  virtual bool configured() const = 0;
  // An updater on the service's configuration; fails when that configuration is unusable
  // (NotConfigured when there is none).
  virtual UpdateResult<std::unique_ptr<Updater>> obtain() = 0;
};

}  // namespace tessary::platform
