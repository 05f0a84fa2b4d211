#include "platform/bridge_message.h"

#include <nlohmann/json.hpp>

namespace tessary::platform {

std::optional<CallHead> parse_call_head(std::string_view text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto field = [&](const char* name) -> const nlohmann::json* {
    auto found = parsed.find(name);
    return found == parsed.end() ? nullptr : &*found;
  };
  const auto *command = field("command"), *url = field("url"), *origin = field("origin"), *top = field("top"),
             *size = field("size"), *window = field("window");
  if (!command || !command->is_string() || !url || !url->is_string() || !origin || !origin->is_string() ||
      !top || !top->is_boolean() || !size || !size->is_number_unsigned() ||
      !(window == nullptr || window->is_string() || window->is_null()))
    return std::nullopt;
  CallHead head{.command = command->get<std::string>(),
                .url = url->get<std::string>(),
                .origin = origin->get<std::string>(),
                .top_level = top->get<bool>(),
                .size = size->get<std::size_t>(),
                .window = std::nullopt};
  if (window && window->is_string()) head.window = window->get<std::string>();
  return head;
}

DecodedArguments parse_arguments(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // The page's JSON.stringify writes a string cut inside a surrogate pair as a lone escape,
    // which is no Unicode text.
    if (std::string_view(error.what()).find("surrogate") != std::string_view::npos)
      return fail(ErrorKind::Invalid, "a string holds a lone UTF-16 surrogate");
    return fail(ErrorKind::Invalid, "not JSON text");
  } catch (const nlohmann::json::exception&) {
    // A number past what a double holds ("1e400") is out of range, not a parse error.
    return fail(ErrorKind::Invalid, "not JSON text");
  }
}

}  // namespace tessary::platform
