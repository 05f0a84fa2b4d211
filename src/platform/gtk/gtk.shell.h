#pragma once
// The window shell on GTK: labelled GtkWindows, each holding one WebKitWebView.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/application.h"
#include "platform/permissions.h"
#include "platform/window_shell.h"
#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

class WindowStateStore;

// What the shell keeps of one window; touched on the UI thread only.
struct NativeWindow {
  std::string label;
  GtkWindow* window = nullptr;  // a toplevel: owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  GtkOverlay* overlay = nullptr;   // the window's child: the view, and the toolbar over it
  GtkWidget* toolbar = nullptr;    // the unified toolbar while one is installed
  GtkWidget* find_bar = nullptr;   // over the page once first asked for; its search field
  GtkWidget* find_entry = nullptr;
  g_object_ptr<WebKitUserContentManager> content;
  bool related = false;  // built for a page's request, related to its opener's view
  bool shares_process = false;  // runs in another window's web process (spec.shares_process_with)
  unsigned times_shown = 0;  // maps so far: a focus check from an earlier showing is void
  platform::WindowSpec spec;  // the handlers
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
};

class GtkShell final : public platform::WindowShell {
 public:
  GtkShell(GtkApplication* application, WebKitWebContext* context, WindowStateStore& state,
           std::vector<std::string> state_deny_list, ShellHooks hooks, ViewPolicy policy = {});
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
  void connect_view_signals(NativeWindow& native);
  void connect_window_signals(NativeWindow& native);

  GtkApplication* application_;
  WebKitWebContext* context_;
  WindowStateStore& state_;
  std::vector<std::string> state_deny_list_;
  ShellHooks hooks_;
  ViewPolicy policy_;
  mutable std::mutex mutex_;  // guards the map itself; the windows are the UI thread's
  std::map<std::string, std::unique_ptr<NativeWindow>> windows_;
  unsigned long remembered_active_ = 0;  // an X window id; UI thread
};

}  // namespace tessary::gtk
