#pragma once
// Building and running the application on a backend. Declared once here; the selected backend
// defines `build_application`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/global_shortcut.h"
#include "platform/menu.h"
#include "platform/permissions.h"
#include "platform/result.h"
#include "platform/updater.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace tessary::platform {

// A page's call (platform/bridge.h): only the files that take calls apart need JSON's header.
struct Invocation;

enum class RunEvent { Ready, Reopen, ExitRequested, Exit };

struct WindowEvent {
  enum class Kind { CloseRequested, FocusGained, FocusLost } kind;
  bool close_prevented = false;  // a CloseRequested handler sets this to keep the window
};

// How the backend tunes its web engine. The shipped shell keeps the defaults (docs/performance.md
// has the figures behind each); the benchmarks flip them one at a time to weigh them.
struct EngineTuning {
  // Draw pages without OpenGL compositing where the system has only a software renderer.
  bool composite_only_on_gpu = true;
  // WebKit's cache model for a document browser instead of a web browser's. Off: it paid
  // nothing measurable.
  bool single_site_caches = false;
  // Honour WindowSpec::shares_process_with.
  bool shared_web_processes = true;
};

// The web processes' sandbox (bubblewrap).
struct SandboxSettings {
  // Preferred: on wherever bubblewrap can run, else one warning and the pages run without it.
  // Required: the shell does not start without it.
  enum class Mode { Preferred, Required } mode = Mode::Preferred;
  // The tools WebKit runs the sandbox with (the paths it was built with).
  std::string bubblewrap = "/usr/bin/bwrap";
  std::string dbus_proxy = "/usr/bin/xdg-dbus-proxy";
};

// What the About window says besides the name and version.
struct AboutInfo {
  std::string comments;
  std::string website;
  std::string website_label;
  std::string copyright;
  std::string licence;
};

struct ApplicationSettings {
  std::string application_id;
  std::string product_name;
  std::string description;  // one line saying what the application is (the login item's Comment=)
  std::string version;  // shown by the About item
  AboutInfo about;
  std::vector<std::string> arguments;  // program name excluded
  // Window-state store: windows whose state is never saved or restored.
  std::vector<std::string> window_state_deny_list;
  // What the other windows get back of their saved state and what is kept of them: the core's
  // rules (window_state::rules()). Without them nothing is kept.
  WindowStateRules window_state_rules;
  // The updater service's configuration.
  UpdaterSettings updater;
  // What the login item passes to the application it starts.
  std::vector<std::string> login_item_arguments;
  EngineTuning engine;
  SandboxSettings sandbox;
};

// Every callback runs on the UI thread.
struct ApplicationCallbacks {
  // Called once while the application is built; an error fails the build.
  std::function<Result<Menu>(App&)> menu_builder;
  // Every activation of an item of the menu bar that has no role, by id (accelerators too).
  std::function<void(App&, const std::string& id)> on_menu_event;
  // Another launch of the application while this one runs, with that launch's arguments (program
  // name excluded). A launch whose arguments hold URIs reaches `on_open` instead; a plain
  // activation from the desktop arrives here with no arguments.
  std::function<void(App&, const std::vector<std::string>& arguments)> on_second_launch;
  // URIs the application is asked to open while it runs (the arguments of a later launch that
  // are URIs, or the desktop's own request), only after set-up has finished. URIs given to this
  // process at launch are not repeated here: `App::launch_uris` holds them.
  std::function<void(App&, const std::vector<std::string>& uris)> on_open;
  std::function<void(App&, Window&, WindowEvent&)> on_window_event;
  // Runs once when the event loop is ready; an error stops the process.
  std::function<Result<>(App&)> setup;
  // Every bridge call. The receiver answers through the invocation's responder.
  std::function<void(App&, Invocation)> on_invoke;
  std::function<void(App&, RunEvent)> on_run_event;
  // A registered global shortcut was pressed or released (GlobalShortcuts).
  std::function<void(App&, const std::string& accelerator, ShortcutState)> on_shortcut;
  // A page asks for a permission the user grants (camera, microphone, location, ...). Without a
  // receiver every such request is denied. The notification permission never arrives here.
  std::function<void(App&, PermissionRequest, PermissionAnswer)> on_permission_request;
};

class Application {
 public:
  virtual ~Application() = default;
  // In the first instance: runs the event loop until the application quits and returns the exit
  // code: 0 after a quit, 1 when set-up failed; after a restart request the process image is
  // replaced instead. Before the loop ends, RunEvent::Exit reaches `on_run_event` once requests in
  // flight have been cancelled and work from other threads is no longer taken on the UI thread,
  // so that the receiver can stop and join its threads.
  // In a second launch, whose arguments `build_application` already handed to the first instance:
  // returns 0 at once.
  virtual int run() = 0;
};

// Registers the single instance before anything else: a second launch hands its arguments to the
// first instance here (no display, toolkit or log needed) and gets an application whose `run`
// returns at once. The first instance then opens the log, the display and the services.
Result<std::unique_ptr<Application>> build_application(ApplicationSettings settings,
                                                       ApplicationCallbacks callbacks);

}  // namespace tessary::platform
