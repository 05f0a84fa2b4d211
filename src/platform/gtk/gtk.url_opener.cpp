/*
 * Hands a URL to the desktop's default handler from the UI thread, and returns GIO's error text
 * when the launch fails.
 */
#include "platform/gtk/gtk.url_opener.h"

#include <gtk/gtk.h>

#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {

platform::Result<> GioUrlOpener::open(const std::string& url) {
  // On the UI thread: the launch context carries the display and the startup-notification id.
  return run_on_ui([this, &url]() -> platform::Result<> {
    g_object_ptr<GdkAppLaunchContext> launch(
        gdk_display_get_app_launch_context(gdk_display_get_default()));
    // The names are dropped from this launch context alone; the shell's own environment keeps
    // them.
    for (const auto& name : kept_) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(launch.get()), name.c_str());
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), &raw)) {
      g_error_ptr error(raw);
      return platform::fail(error ? error->message : "no handler could be started");
    }
    return {};
  });
}

}  // namespace tessary::gtk
