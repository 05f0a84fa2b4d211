#pragma once
// Building and running the application on a backend. Declared once here; the selected backend
// defines `build_application`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/bridge.h"
#include "platform/menu.h"
#include "platform/result.h"
#include "platform/window.h"

namespace tessary::platform {

enum class RunEvent { Ready, Reopen, ExitRequested, Exit };

struct WindowEvent {
  enum class Kind { CloseRequested, FocusGained, FocusLost } kind;
  bool close_prevented = false;  // a CloseRequested handler sets this to keep the window
};

struct ApplicationSettings {
  std::string application_id;
  std::string product_name;
  std::string version;  // shown by the About item
  std::vector<std::string> arguments;  // program name excluded
  // Window-state store: windows whose state is never saved or restored.
  std::vector<std::string> window_state_deny_list;
  // What the login item passes to the application it starts.
  std::vector<std::string> login_item_arguments;
};

struct ApplicationCallbacks {
  // Called once while the application is built; an error fails the build.
  std::function<Result<Menu>(App&)> menu_builder;
  // Every activation of an item of the menu bar that has no role, by id (accelerators too).
  std::function<void(App&, const std::string& id)> on_menu_event;
  std::function<void(App&)> on_second_launch;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  // Runs once when the event loop is ready; an error stops the process.
  std::function<Result<>(App&)> setup;
  // Every bridge call. The receiver answers through the invocation's responder.
  std::function<void(App&, Invocation)> on_invoke;
  std::function<void(App&, RunEvent)> on_run_event;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop until the application quits; returns the process exit code.
  virtual int run() = 0;
};

Result<std::unique_ptr<Application>> build_application(ApplicationSettings settings,
                                                       ApplicationCallbacks callbacks);

}  // namespace tessary::platform
