#pragma once
// Reading a command's arguments by name and type from the object a page passed. An error names
// the argument, and the command then runs nothing.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "inbox/inbox.h"

namespace tessary::lib {

using inbox::InboxItem;

template <class T>
using Argument = std::expected<T, std::string>;

Argument<bool> read_bool(const nlohmann::json& args, std::string_view name);
Argument<std::uint32_t> read_u32(const nlohmann::json& args, std::string_view name);
Argument<std::string> read_string(const nlohmann::json& args, std::string_view name);
Argument<std::vector<InboxItem>> read_inbox_items(const nlohmann::json& args, std::string_view name);

}  // namespace tessary::lib
