#pragma once
// The pop-up document-start scripts, constant texts: the window.open wrapper for the main window
// and the close override for every in-app pop-up. Each is a function expression invoked at once,
// so it leaves no global name behind. Both and the pop-up navigation check share one close
// sentinel.
#include <string>

namespace tessary::popups {

// "https://<close sentinel host>/": navigating a pop-up there asks the shell to close it.
const std::string& close_sentinel_url();

// window.open without a URL opens "about:blank" (which stays in the app); the handle it returns
// closes its pop-up by sending it to the close sentinel.
const std::string& window_open_wrapper();

// window.close() in a pop-up navigates to the close sentinel.
const std::string& popup_close_override();

}  // namespace tessary::popups
