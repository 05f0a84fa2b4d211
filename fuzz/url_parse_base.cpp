// The URL parser on any text against a base: the input's first line is the base, the rest the
// URL (the parser strips newlines from it anyway).
#include "url_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessary::url::Url;
  const auto input = tessary::fuzz::text(data, size);
  const auto split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  const auto base = Url::parse(input.substr(0, split));
  const auto parsed = Url::parse(input.substr(split + 1), base ? &*base : nullptr);
  if (!parsed) return 0;
  tessary::fuzz::check_url(*parsed);
  // The text form of the base gives the same result as the parsed base.
  if (base) {
    const auto by_text = Url::parse(input.substr(split + 1), base->href());
    FUZZ_CHECK(by_text && by_text->href() == parsed->href());
  }
  return 0;
}
