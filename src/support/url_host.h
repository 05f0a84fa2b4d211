#pragma once
// Host parsing for the URL parser: domains (through domain to ASCII), IPv4 in all its historic
// spellings, IPv6 and the opaque hosts of non-special schemes. Results are already serialised.
#include <optional>
#include <string>
#include <string_view>

namespace tessary::url::detail {

// `input` is the host exactly as it appeared (after tab/newline removal), as UTF-8.
// `is_opaque` is true for non-special schemes.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// UTS #46 ToASCII with the options the URL Standard asks for; nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tessary::url::detail
