#pragma once
// The command bridge on WebKitGTK. Pages get window.__tessaryBridge.invoke(command, args); the
// call crosses into an isolated script world that the page cannot reach, which adds the calling
// document's own URL, its actual origin and whether it is the top-level document, and posts it to
// the shell. A frame therefore always speaks as itself.
//
// No page can hold up the UI thread through it: a call whose arguments exceed kMaxCallChars
// never leaves the page's process (only its name does, so the grant is still judged first), the
// arguments are decoded only once the grant allows the call, and large ones off the UI thread.
#include <cstddef>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/bridge.h"

namespace tessary::gtk {

// The isolated script world of the bridge's relay: page scripts cannot reach it.
inline constexpr const char* kBridgeWorld = "tessary-bridge";

// 8 Mi characters of JSON text: thousands of times the largest call the site makes.
inline constexpr std::size_t kMaxCallChars = std::size_t{8} << 20;

using InvokeSink = std::function<void(platform::Invocation)>;

// Adds the bridge scripts (every frame, document start) and the message handler to `content`.
// `label` is the label of the window whose web view uses this content manager.
bool install_bridge(WebKitUserContentManager* content, const std::string& label, InvokeSink sink);

// Tells the top document in `view` (on every load, once committed) which window it is in; its
// calls wait for this. WebKit runs a pop-up related to its opener on the opener's content manager
// whatever manager its view was given, so the manager alone cannot tell the two apart.
void name_bridge_window(WebKitWebView* view, const std::string& label);

}  // namespace tessary::gtk
