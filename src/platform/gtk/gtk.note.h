#pragma once
// A short note over the middle of the page (the zoom level after a change): it fades in, stays
// for the time the core gives, and fades out; a newer note takes the place of one still shown.
// It lets every click through to the page.
#include <chrono>
#include <string>

#include "platform/gtk/gtk.shell.h"

namespace tessary::gtk {

// Shows `text` over the window's page for `shown_for` (the note is built on first use). UI thread.
void show_note(NativeWindow& native, const std::string& text, std::chrono::milliseconds shown_for);

}  // namespace tessary::gtk
