/*
 * Turns text into JSON literals with nlohmann::json, whose replace handler swaps invalid UTF-8 for
 * U+FFFD where the default strict one throws.
 */
#include "support/json_text.h"

#include <nlohmann/json.hpp>

namespace tessary::json_text {

std::string literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string literal_or_null(const std::optional<std::string>& text) {
  return text ? literal(*text) : std::string("null");
}

}  // namespace tessary::json_text
