#include "platform/gtk/gtk.sandbox.h"

#include <string_view>

#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk.ptr.h"
#include "support/log.h"

namespace tessary::gtk {
namespace {

constexpr std::string_view kStrictHint = " (TESSARY_SANDBOX=strict asks for the sandbox)";

}  // namespace

platform::Result<> sandbox_usable(const platform::SandboxSettings& settings) {
  for (const auto* tool : {&settings.bubblewrap, &settings.dbus_proxy})
    if (access(tool->c_str(), X_OK) != 0) return platform::fail(*tool + " is not installed");
  // The namespaces WebKit's launcher asks bubblewrap for (mount, PID, network, host name; IPC is
  // shared for X11's shared memory), around a program that does nothing.
  const char* argv[] = {settings.bubblewrap.c_str(), "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
                        "--unshare-pid", "--unshare-uts", "--unshare-net", "--die-with-parent",
                        "true", nullptr};
  gchar* raw_err = nullptr;
  gint status = 0;
  GError* raw_error = nullptr;
  const bool spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    G_SPAWN_STDOUT_TO_DEV_NULL,
                                    nullptr, nullptr, nullptr, &raw_err, &status, &raw_error);
  g_error_ptr error(raw_error);
  g_chars err(raw_err);
  if (!spawned) return platform::fail(std::string("cannot run ") + settings.bubblewrap + ": " + error->message);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string reason = err && *err.get() ? err.get() : "it failed";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return platform::fail("bubblewrap cannot make the sandbox's namespaces here: " + reason);
  }
  return {};
}

platform::Result<bool> apply_sandbox(WebKitWebContext* context, const platform::SandboxSettings& settings) {
  auto& logger = log::get(log::Target::Root);
  if (auto usable = sandbox_usable(settings); !usable) {
    if (settings.mode == platform::SandboxSettings::Mode::Required) {
      logger.error("the web-process sandbox is required but cannot run: {}", usable.error().message);
      return platform::fail("the web-process sandbox is required but cannot run: " + usable.error().message +
                            std::string(kStrictHint));
    }
    logger.warn("pages run without the web-process sandbox: {}", usable.error().message);
    return false;
  }
  // Site storage and cookies are the network process's, which WebKit keeps outside the sandbox:
  // the web processes need no path of the shell's own.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  logger.info("web processes run in the bubblewrap sandbox");
  return true;
}

}  // namespace tessary::gtk
