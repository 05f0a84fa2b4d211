#pragma once
// Reading a command's arguments by name and type from the object a page passed. An error (of
// kind Invalid) names the argument, and the command then runs nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tessary::bridge {

template <class T>
using Argument = platform::Result<T>;

// The member `name` of the object, or the error "missing argument".
Argument<const nlohmann::json*> read_member(const nlohmann::json& args, std::string_view name);

Argument<bool> read_bool(const nlohmann::json& args, std::string_view name);
Argument<std::uint32_t> read_u32(const nlohmann::json& args, std::string_view name);
Argument<std::string> read_string(const nlohmann::json& args, std::string_view name);

// The error for an argument that is there but not `expected` ("a boolean").
std::unexpected<platform::Error> wrong_type(std::string_view name, std::string_view expected);

}  // namespace tessary::bridge
