#pragma once
// A snapshot of what the site in the main window reports about itself, written to the log on
// demand (the Help menu's "Log Diagnostics").
#include <string>

#include "platform/window.h"

namespace tessary::diagnostics {

// The object the page evaluates: its address and title, and the two lists the site keeps for
// support ("__tessaryDiagSockets", "__tessaryDiagErrors"), empty when the site has none.
inline constexpr const char* kSnapshotScript =
    "({href: location.href, title: document.title, "
    "sockets: window.__tessaryDiagSockets || [], errors: window.__tessaryDiagErrors || []})";

// Asks `window`'s page for the snapshot and logs it with `trigger` naming what asked.
void log_snapshot(platform::Window& window, const std::string& trigger);

// The JSON text to log: the page's answer with its "href" shortened to scheme, host and path (a
// query can carry sign-in tokens), and values nested more than 16 levels deep left out. Text
// that is not a JSON object is logged as it came.
std::string redacted(const std::string& json_text);

}  // namespace tessary::diagnostics
