#include "platform/gtk/gtk.renderer.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace tessary::gtk {
namespace {

bool lists(const char* extensions, std::string_view name) {
  if (!extensions) return false;
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Mesa reads these as booleans ("1", "true", "yes").
bool software_forced() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (!value) return false;
  const std::string_view forced(value);
  return forced == "1" || forced == "true" || forced == "yes";
}

}  // namespace

Renderer system_renderer() {
  if (software_forced()) return Renderer::SoftwareOnly;
  // Without device enumeration EGL cannot tell; WebKit's own choice (compositing) stands.
  if (!lists(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_enumeration")) return Renderer::Hardware;
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return Renderer::Hardware;
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (!query_devices(static_cast<EGLint>(devices.size()), devices.data(), &count)) return Renderer::Hardware;
  // A GPU is a device on a DRM node; Mesa's software device says what it is (and, in some Mesa
  // versions, also claims a render node it does not have).
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    if (lists(extensions, "EGL_EXT_device_drm") && !lists(extensions, "EGL_MESA_device_software"))
      return Renderer::Hardware;
  }
  return Renderer::SoftwareOnly;
}

}  // namespace tessary::gtk
