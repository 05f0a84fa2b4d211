// App links: any text that parses as a URL, routed to a site path.
#include "check.h"
#include "config/config.h"
#include "links/links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessary::url::Url;
  const auto link = Url::parse(tessary::fuzz::text(data, size));
  if (!link) return 0;
  const auto path = tessary::links::route(*link);
  if (link->scheme() != tessary::config::kUrlScheme) FUZZ_CHECK(!path);
  if (!path) return 0;
  // A site path, normalised: it stays on the site and reads back as itself.
  FUZZ_CHECK(path->starts_with("/") && !path->starts_with("//"));
  FUZZ_CHECK(path->find('#') == std::string::npos);
  static const auto base = Url::parse(tessary::links::kPlaceholderBase);
  const auto resolved = Url::parse(*path, &*base);
  FUZZ_CHECK(resolved && resolved->origin() == base->origin());
  std::string again = resolved->pathname();
  if (resolved->has_query()) again += "?" + (resolved->search().empty() ? "" : resolved->search().substr(1));
  FUZZ_CHECK(again == *path);
  return 0;
}
