#pragma once
// Building and running the application on a backend. Declared once here; the selected backend
// defines `build_application`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/bridge.h"
#include "platform/global_shortcut.h"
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
  std::vector<std::string> arguments;  // program name excluded
  // Window-state store: windows whose state is never saved or restored.
  std::vector<std::string> window_state_deny_list;
};

struct ApplicationCallbacks {
  std::function<void(App&)> on_second_launch;
  std::function<void(App&, Window&, WindowEvent&)> on_window_event;
  // Runs once when the event loop is ready; an error stops the process.
  std::function<Result<>(App&)> setup;
  // Every bridge call. The receiver answers through the invocation's responder.
  std::function<void(App&, Invocation)> on_invoke;
  std::function<void(App&, RunEvent)> on_run_event;
  // A registered global shortcut was pressed or released (GlobalShortcuts).
  std::function<void(App&, const std::string& accelerator, ShortcutState)> on_shortcut;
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
