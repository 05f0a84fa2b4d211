/*
 * Grants the remote command permissions to the overriding start URL's origin in the "main" window;
 * without an override it adds nothing and still succeeds.
 */
#include "lib/site.h"

#include "config/config.h"
#include "site/site.h"

namespace tessary::lib {

platform::Result<> allow_overridden_site(Grants& grants) {
  if (!site::overridden()) return {};
  const std::string origin = site::start_url().origin();
  return grants.add({.identifier = kOverrideCapability,
                    .windows = {"main"},
                    .builtin_pages = false,
                    .remote_patterns = {origin, origin + "/*"},
                    .permissions = config::remote_command_permissions()});
}

}  // namespace tessary::lib
