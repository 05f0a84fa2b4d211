/*
 * Both functions parse the URL first and look at its scheme alone; text that does not parse is
 * refused by one and named "no URL" by the other.
 */
#include "page/download_source.h"

#include <array>
#include <algorithm>

#include "support/url.h"

namespace tessary::page {
namespace {

constexpr std::array<std::string_view, 4> kDownloadable = {"http", "https", "data", "blob"};

}  // namespace

bool downloadable(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  return parsed && std::ranges::find(kDownloadable, parsed->scheme()) != kDownloadable.end();
}

std::string scheme_of(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  return parsed ? parsed->scheme() : "no URL";
}

}  // namespace tessary::page
