#pragma once
// A window with one web view, as the core sees it. Handles are cheap and refer to the window by
// its label: every operation is carried out on the UI thread, inline when called there; from
// another thread the call waits for the UI thread to carry it out (queries and requests alike, so
// a result always reports the outcome), and fails cleanly once the window is gone.
//
// Geometry is in physical pixels (device pixels, the unit monitors and the pointer are reported
// in), for positions and sizes alike; a backend converts to its toolkit's unit at its edge.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

// Physical pixels.
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Physical pixels, from the top-left corner of the virtual screen.
struct Position {
  int x = 0;
  int y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// The title bar: the standard one, or none drawn by the system, the page reaching the window's
// top edge (a toolbar then carries the window controls over the page).
enum class TitleBarStyle { Visible, Overlay };

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Shows the window. One that was on screen and hid since comes back with what the window-state
  // rules give it (its place and size), as does one that `set_focus` shows.
  virtual Result<> show() = 0;
  virtual Result<> hide() = 0;
  virtual Result<> unminimize() = 0;
  virtual Result<> set_focus() = 0;
  virtual Result<> close() = 0;
  virtual Result<> center() = 0;
  virtual Result<> set_title(const std::string& title) = 0;
  // Moves the window so that its outer frame's top-left corner is at the position.
  virtual Result<> set_position(Position outer_top_left) = 0;
  virtual Result<> start_dragging() = 0;
  virtual Result<> toggle_maximize() = 0;
  virtual Result<> set_title_bar_style(TitleBarStyle style) = 0;
  // Installs a fresh, empty unified toolbar holding the window controls over the page (in place
  // of any earlier one), or removes it.
  virtual Result<> set_unified_toolbar(bool installed) = 0;
  // Asks for the user's attention (the urgency hint: a task bar flashes the window's entry), or
  // stops asking. Only this call clears it: the window's showing or focus does not.
  virtual Result<> set_urgent(bool urgent) = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  // The outer frame's size, title bar and borders included.
  virtual Result<Size> outer_size() = 0;

  // The web view.
  virtual Result<std::string> url() = 0;
  // Runs a script in the top-level document; the script's result is not awaited.
  virtual Result<> eval(const std::string& script) = 0;
  // Runs a script and hands its completion value, as JSON text, to `done` on the UI thread (or
  // the script's error). The result only says whether the request was delivered.
  virtual Result<> eval_with_result(const std::string& script,
                                    std::function<void(Result<std::string>)> done) = 0;
  virtual Result<> navigate(const std::string& url) = 0;
  virtual Result<> reload() = 0;
  // The page's zoom level, 1 being its own size. The backend keeps a window's level across
  // restarts with the rest of its saved state.
  virtual Result<double> zoom() = 0;
  virtual Result<> set_zoom(double level) = 0;
  // Opens the find bar over the page, focused (it closes itself on Escape).
  virtual Result<> show_find_bar() = 0;
  // Shows a short text over the middle of the page for `shown_for`, then fades it out; a newer
  // note takes the place of one still shown. Clicks go through it to the page.
  virtual Result<> show_note(const std::string& text, std::chrono::milliseconds shown_for) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace tessary::platform
