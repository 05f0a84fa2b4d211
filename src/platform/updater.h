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

// What kind of failure ended an update attempt: the manual check tells the user which in one
// line; the message is for the log.
enum class UpdateErrorKind {
  Network,         // no usable answer: transfer, HTTP status, size limits, the release document
  Signature,       // the package is not ours for this version and machine: key, signature, the
                   // trusted comment's version or file, not an executable of this machine
  NotWritable,     // this user cannot replace the installed executable
  PackageManaged,  // the system's package manager owns this installation and updates it
  NotConfigured,   // the build has no update key or endpoint: self-update is off
  Install,         // writing, flushing or renaming the file beside the installed executable
  Cancelled,       // the shell quit while the attempt ran
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string message;
};

template <class T = void>
using UpdateResult = std::expected<T, UpdateError>;

inline std::unexpected<UpdateError> update_fail(UpdateErrorKind kind, std::string message) {
  return std::unexpected<UpdateError>(UpdateError{kind, std::move(message)});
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
