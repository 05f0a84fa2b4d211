#pragma once
// The window shell on GTK: labelled GtkWindows, each holding one WebKitWebView. The shell's
// operations live in files of one job each:
//   gtk.shell.cpp                the windows by label, the clipboard, posting to the UI thread
//   gtk.window_build.cpp         building a window from its description
//   gtk.views.cpp                building its web view
//   gtk.view_signals.cpp         what the page does, to the window's handlers
//   gtk.navigation.cpp           navigation requests and responses, to the window's rule
//   gtk.new_windows.cpp          windows a page asks for
//   gtk.window_signals.cpp       closing, focus, mapping and the end of a window
//   gtk.window_state_wiring.cpp  the window-state store: what a window gets back, what is kept
//   gtk.focus_return.cpp         handing the focus back to another application
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/application.h"
#include "platform/downloads.h"
#include "platform/permissions.h"
#include "platform/window_shell.h"
#include "platform/window_state.h"
#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

class WindowStateStore;
struct SignalContext;

// What the shell keeps of one window; touched on the UI thread only.
struct NativeWindow {
  std::string label;
  GtkWindow* window = nullptr;  // a toplevel: owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  GtkOverlay* overlay = nullptr;   // the window's child: the view, and the toolbar over it
  GtkWidget* toolbar = nullptr;    // the unified toolbar while one is installed
  GtkWidget* find_bar = nullptr;   // over the page once first asked for; its search field
  GtkWidget* find_entry = nullptr;
  GtkWidget* note = nullptr;        // a short note over the page (a GtkRevealer) once first shown
  GtkWidget* note_label = nullptr;
  g_source note_timer;              // hides the note
  g_object_ptr<WebKitUserContentManager> content;
  bool related = false;  // built for a page's request, related to its opener's view
  bool shares_process = false;  // runs in another window's web process (spec.shares_process_with)
  unsigned times_shown = 0;  // maps so far: a focus check from an earlier showing is void
  bool load_cancelled = false;  // the load under way was cancelled (by another one, as a rule)
  bool had_uri = false;          // the view has shown (or loaded) an address since its web process started
  bool web_process_gone = false;   // its end was handled (told or found); a new load clears it
  bool process_end_check = false;  // a reset was seen: whether the process ended is looked at after this turn
  platform::WindowSpec spec;  // the handlers
};

// Which windows the window-state store keeps, and the core's rules for what they keep and get
// back.
struct StateKeeping {
  std::vector<std::string> deny_list;  // windows never kept
  platform::WindowStateRules rules;    // without both rules, no window is kept
};

// How every web view is set up.
struct ViewPolicy {
  // Whether windows may run in another window's web process (WindowSpec::shares_process_with).
  bool shared_web_processes = true;
};

struct ShellHooks {
  std::function<void(platform::Window&, platform::WindowEvent&)> on_window_event;
  // A call from a page in the window with this label.
  std::function<void(platform::Invocation)> on_invoke;
  // A permission request from a page in the window with this label.
  std::function<void(platform::PermissionRequest, platform::PermissionAnswer)> on_permission;
  // Whether a response a page or frame is about to show is saved as a download instead.
  std::function<bool(const platform::ResponseHead&)> saves_response;
};

class GtkShell final : public platform::WindowShell {
 public:
  GtkShell(GtkApplication* application, WebKitWebContext* context, WindowStateStore& state,
           StateKeeping keeping, ShellHooks hooks, ViewPolicy policy = {});
  ~GtkShell() override;

  platform::Result<platform::WindowPtr> create_window(platform::WindowSpec spec) override;
  platform::WindowPtr window(const std::string& label) override;
  std::vector<platform::WindowPtr> windows() override;
  platform::Result<> remember_active_window() override;
  platform::Result<> return_focus() override;
  platform::Result<> write_clipboard(const std::string& text) override;
  platform::Result<> post(std::function<void()> task) override;

  // UI thread: the live window with this label, or null.
  NativeWindow* native(const std::string& label);
  // UI thread: records a window's page zoom with its saved state (windows whose state is kept).
  void remember_zoom(const std::string& label, double level);
  // UI thread: a window about to show that was on screen before and hid since gets back what the
  // core's rules give of its kept state (windows whose state is kept); nothing for any other.
  void return_to_kept_place(NativeWindow& native);
  // UI thread: applies the geometry the page asked for to a window built for its request, and
  // shows it.
  void show_requested(const std::string& label);
  // UI thread: the web view of a window the shell made, or null.
  WebKitWebView* view_of(GtkWindow* window);

 private:
  platform::WindowPtr handle(const std::string& label);
  void forget(const std::string& label);
  // `related`: the opener's view, for a window built for a page's request; null otherwise.
  platform::Result<platform::WindowPtr> create_window(platform::WindowSpec spec, WebKitWebView* related);
  platform::Result<WebKitWebView*> make_view(NativeWindow& native, WebKitWebView* related);
  // Asks the window `opener`'s new-window handler and builds what it answers; the new window, or
  // null when it was denied or could not be built.
  NativeWindow* open_requested_window(const std::string& opener, const std::string& uri,
                                      WebKitWebView* related);
  // Each connects its signals of the window's view or toplevel to the handlers, with the one
  // context that object owns.
  void connect_view_signals(NativeWindow& native);
  void connect_navigation_signals(NativeWindow& native, SignalContext* context);
  void connect_new_window_signals(NativeWindow& native, SignalContext* context);
  void connect_window_signals(NativeWindow& native);
  void connect_state_signals(NativeWindow& native, SignalContext* context);
  // Whether the window's state is saved and restored.
  bool keeps_state(const std::string& label) const;
  // Gives a window built again what it kept from an earlier run.
  void restore_state(NativeWindow& native);

  GtkApplication* application_;
  WebKitWebContext* context_;
  WindowStateStore& state_;
  StateKeeping keeping_;
  ShellHooks hooks_;
  ViewPolicy policy_;
  mutable std::mutex mutex_;  // guards the map itself; the windows are the UI thread's
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  unsigned long remembered_active_ = 0;  // an X window id; UI thread
};

}  // namespace tessary::gtk
