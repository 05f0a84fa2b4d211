#include "chrome/chrome.h"

#include "config/names.h"
#include "main_window/main_window.h"
#include "support/log.h"

namespace tessary::chrome {

void desktop_chrome(platform::App& app, bool overlay) {
  auto main = app.shell().window(window_labels::kMain);
  if (!main) return;
  const auto style = overlay ? platform::TitleBarStyle::Overlay : platform::TitleBarStyle::Visible;
  if (auto set = main->set_title_bar_style(style); !set) {
    log::get(log::Target::Chrome).warn("could not set the title bar: {}", set.error().message);
    return;
  }
  auto posted = app.shell().post([main, overlay] { set_unified_toolbar(*main, overlay); });
  if (!posted) log::get(log::Target::Chrome).warn("could not set the toolbar: {}", posted.error().message);
}

// The frame style is a look, not a function: a window that cannot take it keeps its own.
void set_unified_toolbar(platform::Window& main, bool overlay) { (void)main.set_unified_toolbar(overlay); }

}  // namespace tessary::chrome
