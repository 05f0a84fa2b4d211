// The URL parser on any text, without a base.
#include "url_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto parsed = tessary::url::Url::parse(tessary::fuzz::text(data, size)))
    tessary::fuzz::check_url(*parsed);
  return 0;
}
