#pragma once
// What every URL the parser returns must satisfy: its serialisation parses again to the same
// serialisation, and the components put back together are that serialisation.
#include <string>

#include "check.h"
#include "support/url.h"

namespace tessary::fuzz {

inline void check_url(const url::Url& parsed) {
  const std::string& href = parsed.href();
  const auto again = url::Url::parse(href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href() == href);

  std::string rebuilt = parsed.protocol();
  const std::string path = parsed.pathname();
  if (parsed.has_host()) {
    rebuilt += "//";
    const std::string user = parsed.username(), password = parsed.password();
    if (!user.empty() || !password.empty()) {
      rebuilt += user;
      if (!password.empty()) rebuilt += ":" + password;
      rebuilt += "@";
    }
    rebuilt += parsed.host();
  } else if (path.starts_with("//")) {
    rebuilt += "/.";  // keeps the path from reading back as a host
  }
  rebuilt += path;
  if (parsed.has_query()) rebuilt += "?" + (parsed.search().empty() ? "" : parsed.search().substr(1));
  if (parsed.has_fragment()) rebuilt += "#" + (parsed.hash().empty() ? "" : parsed.hash().substr(1));
  FUZZ_CHECK(rebuilt == href);

  if (const auto port = parsed.port()) FUZZ_CHECK(parsed.host().ends_with(":" + std::to_string(*port)));
  FUZZ_CHECK(parsed.hostname().empty() || parsed.has_host());
  const std::string origin = parsed.origin();
  FUZZ_CHECK(origin == "null" || origin.starts_with(parsed.protocol() + "//") || parsed.scheme() == "blob");
}

}  // namespace tessary::fuzz
