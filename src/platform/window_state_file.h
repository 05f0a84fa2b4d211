#pragma once
// The window-state file's text: what the store reads back and what it writes. Plain C++, shared
// by every backend's store and built by the fuzz targets on its own.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_state.h"

namespace tessary::platform {

using WindowStates = std::map<std::string, SavedWindowState>;

// The states of the file's windows, nothing when the text is no JSON object. An entry with a
// missing or mistyped field, a size that is not positive or a coordinate past any screen is left
// out; a zoom level that is no number is 1, any number is kept as written.
std::optional<WindowStates> parse_window_states(std::string_view text);

// The text `parse_window_states` reads back as the same states.
std::string serialise_window_states(const WindowStates& states);

}  // namespace tessary::platform
