// Navigation requests and the responses they get, to the core: a Control- or Shift-click on a
// link to the new-window handler, the top document's answer judged again by the window's
// navigation rule, and every response to the downloads' rule, which may save it instead.
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.signal_context.h"

namespace tessary::gtk {
namespace {

bool opens_new_window(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == 1 &&
         (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

// What a response says of itself that the downloads' rule reads.
platform::ResponseHead head_of(WebKitPolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  platform::ResponseHead head;
  char* disposition = nullptr;
  if (headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    g_chars owned(disposition);
    if (owned) head.disposition = owned.get();
  }
  return head;
}

platform::Navigation navigation_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  platform::Navigation navigation;
  navigation.url = uri ? uri : "";
  navigation.user_link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
  navigation.through_history =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  return navigation;
}

// The answer to the top document's own request (after every redirect) is judged by the window's
// navigation rule as well: only there does WebKitGTK say which frame a load is for.
platform::NavigationDecision answer_of_top_document(NativeWindow& n, WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
    return platform::NavigationDecision::Allow;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  platform::Navigation navigation;
  navigation.url = uri ? uri : "";
  navigation.top_level = true;
  return n.spec.on_navigation(navigation);
}

}  // namespace

void GtkShell::connect_navigation_signals(NativeWindow& native, SignalContext* context) {
  g_signal_connect(native.view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                                 WebKitPolicyDecisionType type, gpointer data) -> gboolean {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (n && n->spec.on_navigation && answer_of_top_document(*n, decision) == platform::NavigationDecision::Cancel) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      const auto& saves = c->shell->hooks_.saves_response;
      if (!saves || !saves(head_of(decision))) return FALSE;  // the engine's own choice
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    if (!n) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A Control- or Shift-click on a link asks for a new window as a target of "_blank" does;
    // WebKit would load it in place, so it goes to the new-window handler instead.
    if (n->spec.on_new_window && opens_new_window(action)) {
      webkit_policy_decision_ignore(decision);
      c->shell->open_requested_window(c->label, uri ? uri : "", nullptr);
      return TRUE;
    }
    if (!n->spec.on_navigation) return FALSE;
    if (n->spec.on_navigation(navigation_of(action)) == platform::NavigationDecision::Cancel) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }), context);
}

}  // namespace tessary::gtk
