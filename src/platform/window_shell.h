#pragma once
// The window shell: creates labelled windows with web views and finds them again by label.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/window.h"

namespace tessary::platform {

enum class PageLoadEvent { Started, Finished };
enum class NavigationDecision { Allow, Cancel };

// What a page asked for with window.open. `opener_context` is the backend's own hand-over (the
// related web view); the core passes it through untouched when it builds the new window.
struct NewWindowFeatures {
  std::optional<Position> position;
  std::optional<Size> size;
  std::shared_ptr<void> opener_context;
};

// Answer to a new-window request: a window built for it, or nothing (deny).
using NewWindowAnswer = WindowPtr;

struct WindowSpec {
  std::string label;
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
  // Run in the top-level document of every page load, before the page's own scripts.
  std::vector<std::string> document_start_scripts;
  std::optional<NewWindowFeatures> from_request;

  std::function<NewWindowAnswer(const std::string& url, const NewWindowFeatures&)> on_new_window;
  std::function<void(PageLoadEvent, const std::string& url)> on_page_load;
  std::function<NavigationDecision(const std::string& url)> on_navigation;
  std::function<void(const std::string& title)> on_title_changed;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Any thread: from another thread it waits until the UI thread has built the window.
  virtual Result<WindowPtr> create_window(WindowSpec spec) = 0;
  // Any thread. Nothing when no window has that label.
  virtual WindowPtr window(const std::string& label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;

  virtual Result<> hide_application() = 0;
};

}  // namespace tessary::platform
