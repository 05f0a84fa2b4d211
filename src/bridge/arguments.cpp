/*
 * Reads typed arguments out of a JSON object. Each typed reader finds its value through
 * read_member, passes a lookup error on unchanged, then checks the JSON type without converting
 * and returns a copy.
 */
#include "bridge/arguments.h"

#include <fmt/format.h>
#include <limits>

namespace tessary::bridge {
Argument<const nlohmann::json*> read_member(const nlohmann::json& args, std::string_view name) {
  if (args.is_object()) {
    // The pointer refers into `args`, which must outlive its use. A member that is present but
    // null counts as found, and the typed readers then refuse it as the wrong type.
    if (auto found = args.find(name); found != args.end()) return &*found;
  }
  return platform::fail(platform::ErrorKind::Invalid, fmt::format("missing argument \"{}\"", name));
}

std::unexpected<platform::Error> wrong_type(std::string_view name, std::string_view expected) {
  return platform::fail(platform::ErrorKind::Invalid,
                        fmt::format("invalid argument \"{}\": expected {}", name, expected));
}

Argument<bool> read_bool(const nlohmann::json& args, std::string_view name) {
  auto value = read_member(args, name);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return wrong_type(name, "a boolean");
  return (*value)->get<bool>();
}

Argument<std::uint32_t> read_u32(const nlohmann::json& args, std::string_view name) {
  auto value = read_member(args, name);
  if (!value) return std::unexpected(value.error());
  const auto& number = **value;
  // 4294967295 passes and 4294967296 is refused; 5.0 is stored as a float, so neither branch takes
  // it.
  if (number.is_number_unsigned() &&
      number.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(number.get<std::uint64_t>());
  // A value built from a signed C++ integer is stored as signed: 5 passes here, -1 falls through
  // to the error.
  if (number.is_number_integer() && !number.is_number_unsigned() && number.get<std::int64_t>() >= 0 &&
      number.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(number.get<std::int64_t>());
  return wrong_type(name, "an unsigned 32-bit integer");
}

Argument<std::string> read_string(const nlohmann::json& args, std::string_view name) {
  auto value = read_member(args, name);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return wrong_type(name, "a string");
  return (*value)->get<std::string>();
}

}  // namespace tessary::bridge
