#include "page/response.h"

#include <algorithm>
#include <string_view>

namespace tessary::page {
namespace {

// Disposition types are tokens, compared without regard to ASCII case.
bool same_token(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool saved_as_download(const platform::ResponseHead& response) {
  return response.disposition && same_token(*response.disposition, "attachment");
}

}  // namespace tessary::page
