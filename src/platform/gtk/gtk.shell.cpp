/*
 * Keeps the windows in a map by label and gives callers handles made from the label, not pointers
 * to the NativeWindow. The mutex covers looking up and changing the map, while a NativeWindow
 * found in it belongs to the UI thread. Clipboard work goes through run_on_ui and returns its
 * result; post only queues a task and reports success at once.
 */
#include "platform/gtk/gtk.shell.h"

#include <utility>

#include "platform/gtk/gtk.ui_thread.h"
#include "platform/gtk/gtk.window.h"

namespace tessary::gtk {

GtkShell::GtkShell(GtkApplication* application, WebKitWebContext* context, WindowStateStore& state,
                   StateKeeping keeping, ShellHooks hooks, ViewPolicy policy)
    : application_(application),
      context_(context),
      state_(state),
      keeping_(std::move(keeping)),
      hooks_(std::move(hooks)),
      policy_(policy) {}

GtkShell::~GtkShell() = default;

NativeWindow* GtkShell::native(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

// Takes no lock, because window and windows call it with mutex_ held and a std::mutex cannot be
// locked twice by one thread.
platform::WindowPtr GtkShell::handle(const std::string& label) {
  return std::make_shared<GtkWindowHandle>(*this, label);
}

platform::WindowPtr GtkShell::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label) ? handle(label) : nullptr;
}

std::vector<platform::WindowPtr> GtkShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<platform::WindowPtr> all;
  for (const auto& [label, native] : windows_) all.push_back(handle(label));
  return all;
}

void GtkShell::forget(const std::string& label) {
  // Declared before the lock, so it is destroyed after the lock is released. Handlers and
  // references dropped with the window can then call back into the shell without a deadlock.
  std::unique_ptr<NativeWindow> gone;
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  gone = std::move(found->second);
  windows_.erase(found);
}

WebKitWebView* GtkShell::view_of(GtkWindow* window) {
  std::lock_guard lock(mutex_);
  for (const auto& [label, native] : windows_)
    if (native->window == window) return native->view;
  return nullptr;
}

platform::Result<platform::WindowPtr> GtkShell::create_window(platform::WindowSpec spec) {
  return create_window(std::move(spec), nullptr);
}

platform::Result<> GtkShell::write_clipboard(const std::string& text) {
  return run_on_ui([&]() -> platform::Result<> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return platform::fail("no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
  });
}

platform::Result<> GtkShell::post(std::function<void()> task) {
  post_to_ui(std::move(task));
  return {};
}

}  // namespace tessary::gtk
