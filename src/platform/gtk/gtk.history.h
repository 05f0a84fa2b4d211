#pragma once
// Where a view's back-forward list leads from its current page.
#include <webkit2/webkit2.h>

#include "platform/history.h"

namespace tessary::gtk {

platform::History history_of(WebKitWebView* view);

}  // namespace tessary::gtk
