#pragma once
// The window shell: creates labelled windows with web views and finds them again by label.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/context_menu.h"
#include "platform/history.h"
#include "platform/result.h"
#include "platform/window.h"

namespace tessary::platform {

// Committed: the window's top document has changed to the new page (its URL is final).
enum class PageLoadEvent { Started, Committed, Finished };
enum class NavigationDecision { Allow, Cancel };

// One navigation a window's page is about to make, as far as the backend can tell it.
struct Navigation {
  std::string url;
  // A plain click by the user on a link (not a script, a form or a redirect).
  bool user_link_click = false;
  // Known to be the window's top document: set when its answer arrives, after every redirect.
  // A request is not known to come from the top document (WebKitGTK does not tell frames apart
  // there).
  bool top_level = false;
  // A step through the window's own history (Back, Forward, history.go).
  bool through_history = false;
};
// Control with the scroll wheel over the page: a step larger or smaller.
enum class ZoomGesture { In, Out };

// What a page asked for when it wanted a new window (window.open, a link with target "_blank", a
// Control- or Shift-click on a link): the position and size it gave, where it gave them. A
// backend that learns the page's features only once the new view exists (WebKitGTK: at
// "ready-to-show") passes nothing here and applies them itself then.
struct NewWindowFeatures {
  std::optional<Position> position;
  std::optional<Size> size;
};

struct NewWindowAnswer;

// What kind of window the window manager is told it is. A panel floats over other applications'
// windows without becoming one of the user's windows: no task-bar entry, not in the window
// switcher, focusable.
enum class WindowKind { Normal, Panel };

// A translucent material drawn behind a transparent page (a pop-over's, with rounded corners).
// Where the desktop cannot blend windows, the material is drawn opaque.
struct BackgroundEffect {
  enum class Material { Popover } material = Material::Popover;
  int corner_radius = 0;  // logical pixels
};

struct WindowSpec {
  std::string label;
  WindowKind kind = WindowKind::Normal;
  std::string url;  // first page
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  bool visible = true;
  bool title_text_hidden = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool background_throttling = true;
  std::optional<BackgroundEffect> background_effect;
  bool menu_bar = false;  // shows the application's menu bar where the platform puts it in windows
  // Run in the top-level document of every page load, before the page's own scripts.
  std::vector<std::string> document_start_scripts;
  // The geometry the page asked for (new-window answers): applied over `inner_size`.
  std::optional<NewWindowFeatures> from_request;
  // Opens centred over the window with this label while that one is shown (a position from the
  // request wins); elsewhere the window manager places it.
  std::optional<std::string> centred_over;
  // Runs this window's pages in the web process of the window with this label (when it exists)
  // instead of starting one of their own: for a window that is kept all day but rarely used.
  // Its pages then share that process's memory, and its fate when the process ends.
  std::optional<std::string> shares_process_with;

  std::function<NewWindowAnswer(const std::string& url, const NewWindowFeatures&)> on_new_window;
  std::function<void(PageLoadEvent, const std::string& url)> on_page_load;
  // Asked for every navigation request, and again for the top document's answer (`top_level`).
  std::function<NavigationDecision(const Navigation&)> on_navigation;
  // The window's history changed (a new page, a step back or forward): where it now leads.
  std::function<void(const History&)> on_history_changed;
  std::function<void(const std::string& title)> on_title_changed;
  // The page asked to close its own window (window.close()). Without a handler the window closes
  // as if the user had closed it (the window-event callback sees a close request).
  std::function<void()> on_close_requested;
  // Control+scroll over the page. Without a handler the page scrolls as usual.
  std::function<void(ZoomGesture)> on_zoom_gesture;
  // The page's context menu, before it shows: the items to show. An empty answer shows no menu.
  // Without a handler the web view's own menu shows as it is.
  std::function<std::vector<ContextMenuEntry>(const ContextMenuRequest&)> on_context_menu;
  // One of the shell's own items was chosen from that menu. UI thread.
  std::function<void(ContextCommand, const ContextMenuRequest&)> on_context_command;
  // The web process that ran this window's page ended (a crash, the system's memory limit), with
  // the backend's reason. Without a handler the window keeps its last picture.
  std::function<void(const std::string& reason)> on_web_process_ended;
  // A window built for a page's request turned out to be asked for by a frame inside that page,
  // not by its top document; it has not been shown. Without a handler it shows as any other.
  std::function<void()> on_opened_by_frame;
};

// Answer to a new-window request, as plain data: deny (no window), or the description of the
// window to build for it. The backend builds that window related to the page that asked (its
// window.open gets a live handle), with a content manager, scripts and bridge of its own, and
// loads the requested URL into it; `spec.url` is not loaded.
struct NewWindowAnswer {
  std::optional<WindowSpec> window;  // nothing: deny
  // Called instead when the backend could not build the window; the page then gets no window.
  std::function<void(const Error&)> on_failed;

  static NewWindowAnswer deny() { return {}; }
  explicit operator bool() const { return window.has_value(); }
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Any thread: from another thread it waits until the UI thread has built the window.
  virtual Result<WindowPtr> create_window(WindowSpec spec) = 0;
  // Any thread. Nothing when no window has that label.
  virtual WindowPtr window(const std::string& label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;

  // Handing the focus back to another application after a panel of ours goes away: remember
  // which window is active now (before the panel is shown), then activate it again. Our own
  // windows are never hidden or iconified for this; when the remembered window is one of ours,
  // or is gone, giving the focus back does nothing. Any thread.
  virtual Result<> remember_active_window() = 0;
  virtual Result<> return_focus() = 0;
  // Puts text on the system clipboard. Any thread.
  virtual Result<> write_clipboard(const std::string& text) = 0;
  // Runs `task` on the UI thread after what is already queued there. Any thread.
  virtual Result<> post(std::function<void()> task) = 0;
};

}  // namespace tessary::platform
