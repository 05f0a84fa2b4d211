/*
 * Translates a WebKit permission request into the shell's kinds and hands it to the hook of the
 * view that made it. Connecting the signal allocates one route per view, which the handler reads
 * on each request. The answer callback holds the request and settles it from the UI thread, so the
 * hook may reply later.
 */
#include "platform/gtk/gtk.permissions.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

using platform::PermissionKind;

// Passed as the signal's user data and owned by the closure, so it outlives each call of the
// handler.
struct Route {
  std::string label;
  PermissionHook hook;
};

// What the request asks for; nothing for the kinds the shell leaves to WebKit.
std::optional<std::vector<PermissionKind>> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return std::vector{PermissionKind::ScreenSharing};
    // One request can want both devices: video with audio gives Camera and Microphone, settled by
    // a single yes or no.
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    return kinds;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return std::vector{PermissionKind::Geolocation};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return std::vector{PermissionKind::ClipboardRead};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return std::vector{PermissionKind::DeviceList};
  return std::nullopt;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* route = static_cast<Route*>(data);
  auto kinds = kinds_of(request);
  // FALSE passes the request on to WebKit's default handling; TRUE below claims it.
  if (!kinds) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  // The request stays alive until answered; one dropped unanswered is denied by WebKit.
  auto held = std::make_shared<g_object_ptr<WebKitPermissionRequest>>(ref(request));
  // Copies of this callback share one holder, so the first answer to run empties it and later ones
  // do nothing.
  platform::PermissionAnswer answer = [held](bool allowed) {
    post_to_ui([held, allowed] {
      if (!*held) return;  // answered already
      if (allowed)
        webkit_permission_request_allow(held->get());
      else
        webkit_permission_request_deny(held->get());
      held->reset();
    });
  };
  if (!route->hook) {
    answer(false);
    return TRUE;
  }
  // The address is null before a page is loaded, and a string cannot be built from null.
  route->hook({.window_label = route->label, .page_url = uri ? uri : "", .kinds = std::move(*kinds)},
              std::move(answer));
  return TRUE;
}

}  // namespace

void route_permission_requests(WebKitWebView* view, const std::string& label, PermissionHook hook) {
  // Without it getUserMedia is refused before any request reaches the shell.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  // Ownership passes to the closure, whose destroy notifier deletes the route when the handler is
  // disconnected or the view goes.
  auto route = std::make_unique<Route>(Route{label, std::move(hook)});
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), route.release(),
                        +[](gpointer data, GClosure*) { std::unique_ptr<Route>(static_cast<Route*>(data)); },
                        GConnectFlags(0));
}

}  // namespace tessary::gtk
