#pragma once
// The texts a bridge call arrives as: the head the relay in the isolated world writes and the
// page's arguments. Plain C++ (no toolkit or web engine), so the fuzz targets build it on its own.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge.h"

namespace tessary::platform {

// What the isolated world's relay says about a call.
struct CallHead {
  std::string command;
  std::string url;     // the calling document's own URL ("" when too long to send)
  std::string origin;  // its origin as the document has it
  bool top_level = false;
  std::size_t size = 0;               // characters of argument text
  std::optional<std::string> window;  // the window's label, when the document knows it
};

// Nothing when the text is not a head the relay writes.
std::optional<CallHead> parse_call_head(std::string_view text);

// The page's argument text as JSON, or why it is not.
DecodedArguments parse_arguments(std::string_view text);

}  // namespace tessary::platform
