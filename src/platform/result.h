#pragma once
// The result type every platform operation returns: a value or an error text. Toolkit errors
// (GError, curl codes) are wrapped into it at the edge, never thrown through the core.
#include <expected>
#include <string>
#include <utility>

namespace tessary::platform {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tessary::platform
