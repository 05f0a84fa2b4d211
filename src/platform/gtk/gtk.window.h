/*
 * Declares the GTK side of the window interface as a light handle: a shell reference and a label,
 * with no pointer to the window itself. Each operation finds the window anew through with_native,
 * so a handle may outlive its window, and a later window given the same label is reached by the
 * old handle.
 */
#pragma once
#include <string>

#include "platform/window.h"
#include "platform/gtk/gtk.shell.h"

namespace tessary::gtk {

// A handle on a window by label. Each operation runs on the UI thread against the window that
// carries the label at that moment; once it is gone, operations fail with "window closed".
class GtkWindowHandle final : public platform::Window {
 public:
  // Does not check that the label names a window; the first operation finds that out.
  GtkWindowHandle(GtkShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  // Answered from the handle itself, without the UI thread, so it works after the window is gone.
  const std::string& label() const override { return label_; }

  platform::Result<> show() override;
  platform::Result<> hide() override;
  platform::Result<> unminimize() override;
  platform::Result<> set_focus() override;
  platform::Result<> close() override;
  platform::Result<> center() override;
  platform::Result<> set_title(const std::string& title) override;
  platform::Result<> set_position(platform::Position outer_top_left) override;
  platform::Result<> start_dragging() override;
  platform::Result<> toggle_maximize() override;
  platform::Result<> set_title_bar_style(platform::TitleBarStyle style) override;
  platform::Result<> set_unified_toolbar(bool installed) override;
  platform::Result<> set_urgent(bool urgent) override;
  platform::Result<bool> is_visible() override;
  platform::Result<bool> is_focused() override;
  platform::Result<platform::Size> outer_size() override;
  platform::Result<std::string> url() override;
  platform::Result<> eval(const std::string& script) override;
  platform::Result<> eval_with_result(const std::string& script,
                                      std::function<void(platform::Result<std::string>)> done) override;
  platform::Result<> navigate(const std::string& url) override;
  platform::Result<> reload() override;
  platform::Result<double> zoom() override;
  platform::Result<> set_zoom(double level) override;
  platform::Result<> show_find_bar() override;
  platform::Result<> show_note(const std::string& text, std::chrono::milliseconds shown_for) override;

 private:
  // Its body is in gtk.window.cpp, so methods that use it must be defined there too.
  template <class F>
  auto with_native(F&& operation) -> decltype(operation(std::declval<NativeWindow&>()));

  // Not owned: the shell must outlive its handles.
  GtkShell& shell_;
  std::string label_;
};

}  // namespace tessary::gtk
