#include "platform/window_state_file.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace tessary::platform {
namespace {

constexpr int kMaxExtent = 1 << 15;

std::optional<SavedWindowState> parse_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<int> {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    // An unsigned number past the signed range reads back negative: judge it as unsigned.
    if (found->is_number_unsigned() && found->get<unsigned long long>() > kMaxExtent) return std::nullopt;
    const auto value = found->get<long long>();
    if (value < -kMaxExtent || value > kMaxExtent) return std::nullopt;
    return static_cast<int>(value);
  };
  auto flag = [&](const char* key) -> std::optional<bool> {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  auto x = integer("x"), y = integer("y"), width = integer("width"), height = integer("height");
  auto maximized = flag("maximized"), fullscreen = flag("fullscreen"), visible = flag("visible");
  if (!x || !y || !width || !height || !maximized || !fullscreen || !visible) return std::nullopt;
  if (*width <= 0 || *height <= 0) return std::nullopt;
  SavedWindowState state{*x, *y, *width, *height, *maximized, *fullscreen, *visible};
  // Optional (files from before zoom was kept have none). Any number is taken as written: what
  // a window gets back of it is the core's to decide (window_state::restored).
  if (auto zoom = entry.find("zoom"); zoom != entry.end() && zoom->is_number()) {
    const double level = zoom->get<double>();
    if (std::isfinite(level)) state.zoom = level;
  }
  return state;
}

}  // namespace

std::optional<WindowStates> parse_window_states(std::string_view text) {
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  WindowStates states;
  for (const auto& [label, entry] : document.items()) {
    if (auto state = parse_entry(entry)) states[label] = *state;
  }
  return states;
}

std::string serialise_window_states(const WindowStates& states) {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [label, s] : states) {
    document[label] = {{"x", s.x}, {"y", s.y}, {"width", s.width}, {"height", s.height},
                       {"maximized", s.maximized}, {"fullscreen", s.fullscreen}, {"visible", s.visible}, {"zoom", s.zoom}};
  }
  // Labels are the shell's own, but a file can hold any text: never throw on invalid UTF-8.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

}  // namespace tessary::platform
