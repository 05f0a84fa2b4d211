#pragma once
// The web processes' sandbox: WebKit runs each web process inside bubblewrap (its own mount, PID,
// network and host-name namespaces, a read-only view of the system) with D-Bus through
// xdg-dbus-proxy. It must be switched on before the first web process starts, and only where
// bubblewrap can make its namespaces: where it cannot (a container without user namespaces),
// WebKit would fail to start any page.
#include <string>

#include "platform/application.h"
#include "platform/result.h"

using WebKitWebContext = struct _WebKitWebContext;

namespace tessary::gtk {

// Whether bubblewrap can run a process in the namespaces WebKit asks for, trying it once; the
// error says why not.
platform::Result<> sandbox_usable(const platform::SandboxSettings& settings);

// Turns the sandbox on for `context` when it can run. Where it cannot, a Preferred sandbox logs
// one warning and the pages run without it; a Required one is an error and the shell does not
// start. True when the sandbox is on.
platform::Result<bool> apply_sandbox(WebKitWebContext* context, const platform::SandboxSettings& settings);

}  // namespace tessary::gtk
