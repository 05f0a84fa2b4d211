#pragma once
// The result type every platform operation and every fallible core function returns: a value or
// an error of a kind, with a message for the log. Toolkit errors (GError, curl codes) are wrapped
// into it at the edge, never thrown through the core.
#include <expected>
#include <string>
#include <utility>

namespace tessary::platform {

// What kind of failure it was: what a caller may decide on. The message says the rest.
enum class ErrorKind {
  Failed,          // the operation failed; nothing more specific is known
  Gone,            // the window or object asked for is no longer there
  Unavailable,     // the service is not there: no session bus, no server answering on it
  Refused,         // the system or its owner said no (a key grab, a file's permissions)
  Invalid,         // input that is not what it must be
  Cancelled,       // the shell is quitting: the work was cut short on purpose
  // An update attempt's kinds (the manual check tells the user which in one line).
  Network,         // no usable answer: transfer, size limits, the release document
  Server,          // the server is up and answered with an error status (5xx, or any status
                   // but success where the updater asks): it is in trouble
  Signature,       // the package is not ours for this version and machine: key, signature, the
                   // trusted comment's version or file, not an executable of this machine
  NotWritable,     // this user cannot replace the installed executable
  PackageManaged,  // the system's package manager owns this installation and updates it
  NotConfigured,   // the build has no update key or endpoint: self-update is off
  Install,         // writing, flushing or renaming the file beside the installed executable
};

struct Error {
  explicit Error(std::string text) : message(std::move(text)) {}
  Error(ErrorKind what, std::string text) : kind(what), message(std::move(text)) {}

  ErrorKind kind = ErrorKind::Failed;
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error{kind, std::move(message)});
}

}  // namespace tessary::platform
