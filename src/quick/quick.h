#pragma once
// The quick chat panel: a small floating field, summoned from anywhere with the global shortcut
// or the menu, that opens a question in the site's chat page.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "connect/connect.h"
#include "platform/app.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace tessary::quick {

// Creates the panel, hidden. Set-up fails when this fails.
platform::Result<platform::WindowPtr> build(platform::App& app);

// What the panel remembers between a show and its dismissal. One per running shell.
class Panel {
 public:
  // Shows the panel on the monitor under the pointer (the primary one where the desktop tells no
  // pointer position; a Wayland compositor places it itself) when it is hidden, dismisses it when
  // it is visible.
  void toggle(platform::App& app);

  // Hides the panel; when it was summoned over another application, gives that application the
  // focus back.
  void dismiss(platform::App& app);

  // The panel's question: hides the panel and opens "/chat?q=..." in the main window. White
  // space alone does nothing.
  void send(platform::App& app, connect::Loop& connect, const std::string& text);

 private:
  void show(platform::App& app, platform::Window& panel);

  // True while the panel is up over another application: dismissing it must give that
  // application the focus back. Set at each show, cleared by every dismissal and every send.
  std::atomic<bool> return_focus_{false};
};

// Where the panel's outer top-left corner goes: horizontally centred on the monitor's full
// frame, its top edge a quarter of the monitor's height below the monitor's top. Physical
// pixels; the divisions truncate toward zero.
platform::Position placement(const platform::Monitor& monitor, platform::Size panel);

// The site path for a question: "/chat?q=" and the question form-encoded.
std::string chat_path(std::string_view question);

// UTF-8 text without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace tessary::quick
