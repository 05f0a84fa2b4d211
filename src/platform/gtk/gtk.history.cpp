/*
 * Asks the view's back-forward list for the items one step back and one step forward and returns
 * their URIs, with an empty string where an item or its URI is missing.
 */
#include "platform/gtk/gtk.history.h"

namespace tessary::gtk {
namespace {

std::string url_of(WebKitBackForwardListItem* item) {
  const char* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  return uri ? uri : "";
}

}  // namespace

platform::History history_of(WebKitWebView* view) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  if (!list) return {};
  return {.back_url = url_of(webkit_back_forward_list_get_back_item(list)),
          .forward_url = url_of(webkit_back_forward_list_get_forward_item(list))};
}

}  // namespace tessary::gtk
