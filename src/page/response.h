#pragma once
// What a response a page or frame is about to show becomes: one the server marks as an
// attachment is saved, not shown, even where the view could show it (a text file, an image); the
// rest is the web engine's to show (or to save, when it cannot show it).
#include "platform/downloads.h"

namespace tessary::page {

// True when `response` is saved as a download instead of shown.
bool saved_as_download(const platform::ResponseHead& response);

}  // namespace tessary::page
