#pragma once
// Find in page: a small bar over the page's top-right corner, driving WebKit's find controller: a
// search field, where the search stands ("2 of 5", "No matches"), previous, next and close.
// Typing searches (wrapping, ignoring case), Return and Control+G go to the next match,
// Shift+Return and Control+Shift+G to the previous; Escape closes the bar and clears the marks.
#include "platform/gtk/gtk.shell.h"

namespace tessary::gtk {

// Shows the window's find bar (built on first use) and focuses its field. UI thread.
void show_find_bar(NativeWindow& native);

}  // namespace tessary::gtk
