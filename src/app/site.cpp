/*
 * Builds one capability for the main window from the start URL's origin.
 */
#include "app/site.h"

#include "config/config.h"
#include "config/names.h"
#include "site/site.h"

namespace tessary::app {

platform::Result<> allow_overridden_site(bridge::Grants& grants) {
  // Without an override this succeeds with nothing added, so set-up, which returns early on an
  // error, carries on.
  if (!site::overridden()) return {};
  const std::string origin = site::start_url().origin();
  return grants.add({.identifier = kOverrideCapability,
                    .windows = {window_labels::kMain},
                    .builtin_pages = false,
                    .remote_patterns = {origin, origin + "/*"},
                    .permissions = config::remote_command_permissions()});
}

}  // namespace tessary::app
