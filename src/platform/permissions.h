#pragma once
// What a page asks the user for (camera, microphone, location, ...), as the web view reports it.
#include <functional>
#include <string>
#include <vector>

namespace tessary::platform {

enum class PermissionKind {
  Camera,
  Microphone,
  Geolocation,
  ClipboardRead,
  ScreenSharing,
  // The names of the cameras and microphones (asked before a device is chosen).
  DeviceList,
};

struct PermissionRequest {
  std::string window_label;  // the window whose page asked
  // The address of the page the window shows. The web view does not say which frame asked; it
  // refuses frames of other origins itself unless the page delegates the feature to them.
  std::string page_url;
  std::vector<PermissionKind> kinds;  // all asked at once (camera and microphone for a call)
};

// Answers a request: true grants it. Once; any thread.
using PermissionAnswer = std::function<void(bool allowed)>;

}  // namespace tessary::platform
