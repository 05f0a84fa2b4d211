#include "platform/gtk/gtk.shell.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/gtk.bridge.h"
#include "platform/gtk/gtk.context_menu.h"
#include "platform/gtk/gtk.focus.h"
#include "platform/gtk/gtk.panel.h"
#include "platform/gtk/gtk.permissions.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "platform/gtk/gtk.window.h"
#include "platform/gtk/gtk.window_state.h"

namespace tessary::gtk {
namespace {

// Signal handlers find their window again by label, so a handler that fires while the window is
// being torn down finds nothing instead of freed memory.
struct SignalContext {
  GtkShell* shell;
  std::string label;
};

// How long a panel's focus loss under a keyboard grab waits before it is asked again.
constexpr guint kFocusSettleMs = 150;

// A panel's focus loss to be asked again, for the showing it happened in.
struct FocusCheck {
  SignalContext context;
  unsigned times_shown;
};

SignalContext* context_for(GtkShell* shell, const std::string& label, GObject* owner) {
  auto owned = std::make_unique<SignalContext>(SignalContext{shell, label});
  auto* raw = owned.get();
  g_object_set_data_full(owner, "tessary-signal-context", owned.release(),
                         [](gpointer d) { std::unique_ptr<SignalContext>(static_cast<SignalContext*>(d)); });
  return raw;
}

// Keeps a page running at full speed while its window is hidden or covered: the site must go
// on receiving messages for the badge and banners with the main window closed.
void disable_background_throttling(WebKitSettings* settings) {
  constexpr std::string_view kThrottling[] = {"HiddenPageDOMTimerThrottling",
                                              "HiddenPageCSSAnimationSuspension",
                                              "PageVisibilityBasedProcessSuppression"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::ranges::find(kThrottling, std::string_view(webkit_feature_get_identifier(feature))) !=
        std::end(kThrottling))
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

std::string termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated by the shell";
  }
  return "ended";
}

bool opens_new_window(WebKitNavigationAction* action) {
  return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
         webkit_navigation_action_get_mouse_button(action) == 1 &&
         (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

// A response the server marks as an attachment is saved, not shown, even where the view could
// show it (a text file, an image); the rest is WebKit's own decision.
gboolean download_attachment(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return FALSE;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return FALSE;
  g_chars owned(disposition);
  if (g_ascii_strcasecmp(disposition, "attachment") != 0) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

platform::Navigation navigation_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  platform::Navigation navigation;
  navigation.url = uri ? uri : "";
  navigation.user_link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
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

SavedWindowState current_state(GtkWindow* window, const std::optional<SavedWindowState>& before) {
  SavedWindowState state = before.value_or(SavedWindowState{});
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  // A hidden window keeps what it had when last shown: once unmapped, the window manager drops
  // its maximized and full-screen states, which would otherwise come back unmaximized.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return state;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const auto flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  // The normal geometry is kept while maximized or full screen, so un-maximizing after a
  // restart returns to it.
  if (!state.maximized && !state.fullscreen) {
    gtk_window_get_position(window, &state.x, &state.y);
    gtk_window_get_size(window, &state.width, &state.height);
  }
  return state;
}

void opener_checked(GObject* object, GAsyncResult* result, gpointer data);

// Shows a window built for a page's request, unless a frame asked for it: then its policy has it
// (the question goes to the bridge's isolated world, where the page cannot answer in its place).
void show_unless_opened_by_frame(WebKitWebView* view, const SignalContext& context) {
  auto asked = std::make_unique<SignalContext>(context);
  webkit_web_view_evaluate_javascript(view, "window.opener !== null && window.opener !== window.opener.top", -1,
                                      kBridgeWorld, nullptr, nullptr, opener_checked, asked.release());
}

void opener_checked(GObject* object, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SignalContext> context(static_cast<SignalContext*>(data));
  GError* raw = nullptr;
  g_object_ptr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &raw));
  g_error_ptr error(raw);
  NativeWindow* window = context->shell->native(context->label);
  if (!window) return;
  // Unanswered (the page went away meanwhile): the window is not shown either.
  if (!value || !jsc_value_is_boolean(value.get()) || jsc_value_to_boolean(value.get())) {
    // A copy: the handler closes the window, and with it the description that holds the handler.
    const auto handler = window->spec.on_opened_by_frame;
    handler();
  } else
    context->shell->show_requested(context->label);
}

}  // namespace

GtkShell::GtkShell(GtkApplication* application, WebKitWebContext* context, WindowStateStore& state,
                   std::vector<std::string> state_deny_list, ShellHooks hooks, ViewPolicy policy)
    : application_(application),
      context_(context),
      state_(state),
      state_deny_list_(std::move(state_deny_list)),
      hooks_(std::move(hooks)),
      policy_(policy) {}

GtkShell::~GtkShell() = default;

NativeWindow* GtkShell::native(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

platform::WindowPtr GtkShell::handle(const std::string& label) {
  return std::make_shared<GtkWindowHandle>(*this, label);
}

platform::WindowPtr GtkShell::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label) ? handle(label) : nullptr;
}

std::vector<platform::WindowPtr> GtkShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<platform::WindowPtr> all;
  for (const auto& [label, native] : windows_) all.push_back(handle(label));
  return all;
}

void GtkShell::forget(const std::string& label) {
  std::unique_ptr<NativeWindow> gone;
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  gone = std::move(found->second);
  windows_.erase(found);
}

platform::Result<> GtkShell::remember_active_window() {
  return run_on_ui([this]() -> platform::Result<> {
    remembered_active_ = active_x11_window();
    return {};
  });
}

platform::Result<> GtkShell::return_focus() {
  return run_on_ui([this]() -> platform::Result<> {
    const auto window = std::exchange(remembered_active_, 0);
    if (!window) return {};
    for (GList* item = gtk_application_get_windows(application_); item; item = item->next)
      if (x11_id(GTK_WINDOW(item->data)) == window) return {};  // one of ours: nothing to give back
    return activate_x11_window(window);
  });
}

WebKitWebView* GtkShell::view_of(GtkWindow* window) {
  std::lock_guard lock(mutex_);
  for (const auto& [label, native] : windows_)
    if (native->window == window) return native->view;
  return nullptr;
}

platform::Result<> GtkShell::write_clipboard(const std::string& text) {
  return run_on_ui([&]() -> platform::Result<> {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return platform::fail("no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
  });
}

void GtkShell::remember_zoom(const std::string& label, double level) {
  if (std::ranges::find(state_deny_list_, label) != state_deny_list_.end()) return;
  NativeWindow* n = native(label);
  if (!n) return;
  auto state = state_.saved(label).value_or(current_state(n->window, std::nullopt));
  if (state.zoom == level) return;
  state.zoom = level;
  state_.update(label, state);
}

platform::Result<> GtkShell::post(std::function<void()> task) {
  post_to_ui(std::move(task));
  return {};
}

platform::Result<WebKitWebView*> GtkShell::make_view(NativeWindow& native, WebKitWebView* related) {
  native.content.reset(webkit_user_content_manager_new());
  for (const auto& source : native.spec.document_start_scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(native.content.get(), script);
    webkit_user_script_unref(script);
  }
  // Without its bridge a page could not call the shell, nor be refused: no window then.
  if (!install_bridge(native.content.get(), native.label, hooks_.on_invoke))
    return platform::fail("could not install the command bridge in " + native.label);
  // A view related to its opener shares the opener's web process and settings, so the page's
  // window.open gets a live handle; webkit_web_view_new_with_related_view would also share the
  // opener's content manager, and with it the opener's bridge and label. WebKitGTK 2.50 still runs
  // the related page on the opener's manager in the web process: the bridge names each window
  // itself, and the load handler runs the window's own scripts.
  // A window that shares another's web process is related to that window's view the same way,
  // with settings of its own; it runs on the other's content manager just the same.
  NativeWindow* host = policy_.shared_web_processes && native.spec.shares_process_with && !related
                           ? this->native(*native.spec.shares_process_with)
                           : nullptr;
  native.shares_process = host != nullptr;
  auto* view = related
      ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                     webkit_web_view_get_settings(related), "user-content-manager",
                                     native.content.get(), nullptr))
      : host ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", host->view,
                                            "user-content-manager", native.content.get(), nullptr))
             : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", native.content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (!native.spec.background_throttling) disable_background_throttling(settings);
  route_permission_requests(view, native.label, hooks_.on_permission);
  if (native.spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

NativeWindow* GtkShell::open_requested_window(const std::string& opener, const std::string& uri,
                                              WebKitWebView* related) {
  NativeWindow* n = native(opener);
  if (!n || !n->spec.on_new_window) return nullptr;
  // WebKitGTK hands the page's features to the new view only after it exists: "ready-to-show"
  // applies them.
  auto answer = n->spec.on_new_window(uri, platform::NewWindowFeatures{});
  if (!answer.window) return nullptr;
  // Unrelated (a modified click on a link): the window loads the URL itself.
  if (!related) answer.window->url = uri;
  auto made = create_window(std::move(*answer.window), related);
  if (!made) {
    if (answer.on_failed) answer.on_failed(made.error());
    return nullptr;
  }
  return native((*made)->label());
}

void GtkShell::connect_view_signals(NativeWindow& native) {
  auto* context = context_for(this, native.label, G_OBJECT(native.view));
  g_signal_connect(native.view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (event == WEBKIT_LOAD_COMMITTED) {
      name_bridge_window(view, c->label);
      // A related view runs on its opener's content manager (see make_view): its own scripts
      // are run here instead, as early as the shell learns of the new document.
      if (n && (n->related || n->shares_process))
        for (const auto& source : n->spec.document_start_scripts)
          webkit_web_view_evaluate_javascript(view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (!n || !n->spec.on_page_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) n->spec.on_page_load(platform::PageLoadEvent::Started, uri ? uri : "");
    if (event == WEBKIT_LOAD_COMMITTED) n->spec.on_page_load(platform::PageLoadEvent::Committed, uri ? uri : "");
    if (event == WEBKIT_LOAD_FINISHED) n->spec.on_page_load(platform::PageLoadEvent::Finished, uri ? uri : "");
  }), context);
  g_signal_connect(native.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    const char* title = webkit_web_view_get_title(view);
    if (n && n->spec.on_title_changed) n->spec.on_title_changed(title ? title : "");
  }), context);
  g_signal_connect(native.view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                                 WebKitPolicyDecisionType type, gpointer data) -> gboolean {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (n && n->spec.on_navigation && answer_of_top_document(*n, decision) == platform::NavigationDecision::Cancel) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return download_attachment(decision);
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
  // window.open and links with a target of their own. Without a new-window handler nothing opens;
  // the popup policy decides when it is installed.
  g_signal_connect(native.view, "create", G_CALLBACK(+[](WebKitWebView* view, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
    auto* c = static_cast<SignalContext*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // window.open() without a URL asks for the initial blank document, which its opener may
    // write itself; nothing is loaded into it then.
    NativeWindow* made = c->shell->open_requested_window(c->label, uri && *uri ? uri : "about:blank", view);
    return made ? GTK_WIDGET(made->view) : nullptr;
  }), context);
  // A view built for a page's request shows once WebKit has given it the page's features.
  // A window asked for by a frame rather than by its opener's top document is the frame's, not
  // the page's: it is handed back to the window's policy before anything shows.
  g_signal_connect(native.view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    // A document written into the blank page by its opener never commits a load of its own.
    name_bridge_window(view, c->label);
    if (!n->spec.on_opened_by_frame) {
      c->shell->show_requested(c->label);
      return;
    }
    show_unless_opened_by_frame(view, *c);
  }), context);
  // Control+scroll zooms, as in a browser; the core decides the step.
  g_signal_connect(native.view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer data) -> gboolean {
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n || !n->spec.on_zoom_gesture) return FALSE;
    double dx = 0;
    double dy = 0;
    const bool smooth = gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    const bool up = smooth ? dy < 0 : event->direction == GDK_SCROLL_UP;
    const bool down = smooth ? dy > 0 : event->direction == GDK_SCROLL_DOWN;
    if (up) n->spec.on_zoom_gesture(platform::ZoomGesture::In);
    if (down) n->spec.on_zoom_gesture(platform::ZoomGesture::Out);
    return TRUE;
  }), context);
  g_signal_connect(native.view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    c->shell->remember_zoom(c->label, webkit_web_view_get_zoom_level(view));
  }), context);
  // A window in another window's web process goes down with it (the site's page crashing takes
  // the quick chat panel along): it loads its page again, in a process of its own if need be.
  g_signal_connect(native.view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view,
                                                                         WebKitWebProcessTerminationReason reason,
                                                                         gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    if (n->spec.on_web_process_ended)
      n->spec.on_web_process_ended(termination_reason(reason));
    else if (n->shares_process)
      webkit_web_view_reload(view);
  }), context);
  route_context_menu(native.view, *this, native.label);
  // The page's own window.close().
  g_signal_connect(native.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
    auto* c = static_cast<SignalContext*>(data);
    NativeWindow* n = c->shell->native(c->label);
    if (!n) return;
    if (n->spec.on_close_requested)
      n->spec.on_close_requested();
    else
      gtk_window_close(n->window);
  }), context);
}

void GtkShell::show_requested(const std::string& label) {
  NativeWindow* n = native(label);
  if (!n) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(n->view), &asked);
  if (asked.width > 0 && asked.height > 0) gtk_window_resize(n->window, asked.width, asked.height);
  if (asked.x > 0 || asked.y > 0) gtk_window_move(n->window, asked.x, asked.y);
  if (n->spec.visible) gtk_widget_show(GTK_WIDGET(n->window));
}

void GtkShell::connect_window_signals(NativeWindow& native) {
  auto* context = context_for(this, native.label, G_OBJECT(native.window));
  struct Handlers {
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      platform::WindowEvent e{platform::WindowEvent::Kind::CloseRequested};
      GtkWindowHandle window(*c->shell, c->label);
      if (c->shell->hooks_.on_window_event) c->shell->hooks_.on_window_event(window, e);
      return e.close_prevented;
    }
    static void report_focus(SignalContext* c, bool in) {
      platform::WindowEvent e{in ? platform::WindowEvent::Kind::FocusGained : platform::WindowEvent::Kind::FocusLost};
      GtkWindowHandle window(*c->shell, c->label);
      if (c->shell->hooks_.on_window_event) c->shell->hooks_.on_window_event(window, e);
    }
    static gboolean focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      // Keyboard grabs (a global shortcut's, an input method's) report a focus loss while the
      // window manager still has this window active. A panel is dismissed on a real loss only:
      // asked again once the focus has settled.
      NativeWindow* n = c->shell->native(c->label);
      if (!event->in && n && n->spec.kind == platform::WindowKind::Panel &&
          active_x11_window() == x11_id(GTK_WINDOW(widget)) && x11_id(GTK_WINDOW(widget)) != 0) {
        auto later = std::make_unique<FocusCheck>(FocusCheck{*c, n->times_shown});
        g_timeout_add_full(G_PRIORITY_DEFAULT, kFocusSettleMs, confirm_focus_lost, later.release(),
                           [](gpointer d) { std::unique_ptr<FocusCheck>(static_cast<FocusCheck*>(d)); });
        return FALSE;
      }
      report_focus(c, event->in);
      return FALSE;
    }
    static gboolean confirm_focus_lost(gpointer data) {
      auto* check = static_cast<FocusCheck*>(data);
      NativeWindow* n = check->context.shell->native(check->context.label);
      // Hidden and shown again since (the shortcut pressed twice in quick succession): the loss
      // was the earlier showing's.
      if (n && n->times_shown == check->times_shown && gtk_widget_get_visible(GTK_WIDGET(n->window)) &&
          active_x11_window() != x11_id(n->window))
        report_focus(&check->context, false);
      return G_SOURCE_REMOVE;
    }
    static void mapped(GtkWidget*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      if (NativeWindow* n = c->shell->native(c->label)) ++n->times_shown;
    }
    static void destroy(GtkWidget*, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      c->shell->forget(c->label);
    }
    static void track(GtkWidget* widget, gpointer data) {
      auto* c = static_cast<SignalContext*>(data);
      c->shell->state_.update(c->label, current_state(GTK_WINDOW(widget), c->shell->state_.saved(c->label)));
    }
    static gboolean track_event(GtkWidget* widget, GdkEvent*, gpointer data) {
      track(widget, data);
      return FALSE;
    }
  };
  g_signal_connect(native.window, "delete-event", G_CALLBACK(Handlers::delete_event), context);
  g_signal_connect(native.window, "focus-in-event", G_CALLBACK(Handlers::focus), context);
  g_signal_connect(native.window, "map", G_CALLBACK(Handlers::mapped), context);
  g_signal_connect(native.window, "focus-out-event", G_CALLBACK(Handlers::focus), context);
  g_signal_connect(native.window, "destroy", G_CALLBACK(Handlers::destroy), context);
  const bool remembered = std::ranges::find(state_deny_list_, native.label) == state_deny_list_.end();
  if (remembered) {
    g_signal_connect(native.window, "configure-event", G_CALLBACK(Handlers::track_event), context);
    g_signal_connect(native.window, "window-state-event", G_CALLBACK(Handlers::track_event), context);
    g_signal_connect(native.window, "show", G_CALLBACK(Handlers::track), context);
    g_signal_connect(native.window, "hide", G_CALLBACK(Handlers::track), context);
  }
}

platform::Result<platform::WindowPtr> GtkShell::create_window(platform::WindowSpec spec) {
  return create_window(std::move(spec), nullptr);
}

platform::Result<platform::WindowPtr> GtkShell::create_window(platform::WindowSpec spec, WebKitWebView* related) {
  return run_on_ui([this, related, spec = std::move(spec)]() mutable -> platform::Result<platform::WindowPtr> {
    if (native(spec.label)) return platform::fail("a window labelled " + spec.label + " already exists");
    auto native_window = std::make_unique<NativeWindow>();
    NativeWindow& n = *native_window;
    n.label = spec.label;
    n.spec = std::move(spec);

    n.window = GTK_WINDOW(gtk_application_window_new(application_));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(n.window), n.spec.menu_bar);
    gtk_window_set_title(n.window, n.spec.title.c_str());
    gtk_window_set_resizable(n.window, n.spec.resizable);
    gtk_window_set_decorated(n.window, n.spec.decorations);
    gtk_window_set_keep_above(n.window, n.spec.always_on_top);
    if (n.spec.visible_on_all_workspaces) gtk_window_stick(n.window);
    if (n.spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(n.window));
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(n.window), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(n.window), TRUE);
    }
    if (n.spec.kind == platform::WindowKind::Panel) make_panel(n.window);
    if (n.spec.background_effect) draw_background_effect(n.window, *n.spec.background_effect);

    // The title always stays the window's name for the window manager and the task switcher.
    // Its text shows in the standard title bar; the overlay style (gtk.chrome.cpp) takes the
    // window manager's frame away and draws a header bar without text over the page.
    auto view = make_view(n, related);
    if (!view) {
      gtk_widget_destroy(GTK_WIDGET(n.window));
      return std::unexpected(view.error());
    }
    n.view = *view;
    n.related = related != nullptr;
    if (n.spec.min_inner_size)
      gtk_widget_set_size_request(GTK_WIDGET(n.view), n.spec.min_inner_size->width, n.spec.min_inner_size->height);
    // The view sits in an overlay from the start, so a toolbar over the page never reparents it.
    n.overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(n.overlay), GTK_WIDGET(n.view));
    gtk_container_add(GTK_CONTAINER(n.window), GTK_WIDGET(n.overlay));
    gtk_widget_show(GTK_WIDGET(n.view));
    gtk_widget_show(GTK_WIDGET(n.overlay));
    gtk_window_set_default_size(n.window, n.spec.inner_size.width, n.spec.inner_size.height);
    // A window the user cannot resize takes its content's requested size, not the default one.
    if (!n.spec.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(n.view), n.spec.inner_size.width, n.spec.inner_size.height);
    if (n.spec.from_request) {
      if (auto size = n.spec.from_request->size) gtk_window_set_default_size(n.window, size->width, size->height);
      if (auto position = n.spec.from_request->position) gtk_window_move(n.window, position->x, position->y);
    }

    const bool remembered = std::ranges::find(state_deny_list_, n.label) == state_deny_list_.end();
    if (remembered) {
      if (auto saved = state_.adopt(n.label)) {
        gtk_window_set_default_size(n.window, saved->width, saved->height);
        gtk_window_move(n.window, saved->x, saved->y);
        if (saved->maximized) gtk_window_maximize(n.window);
        if (saved->fullscreen) gtk_window_fullscreen(n.window);
        webkit_web_view_set_zoom_level(n.view, saved->zoom);
        // Visibility is never restored: a window created hidden (the login launch) stays
        // hidden, and one created shown is shown even when it was saved hidden, since a launch
        // that shows nothing looks like a crash.
      }
    }

    {
      std::lock_guard lock(mutex_);
      windows_[n.label] = std::move(native_window);
    }
    connect_view_signals(n);
    connect_window_signals(n);
    // A related view gets its page from WebKit and shows at "ready-to-show".
    if (related) return handle(n.label);
    webkit_web_view_load_uri(n.view, n.spec.url.c_str());
    // A panel answers its outer size before it is first shown, so it can be placed then.
    if (n.spec.kind == platform::WindowKind::Panel) gtk_widget_realize(GTK_WIDGET(n.window));
    if (n.spec.visible) gtk_widget_show(GTK_WIDGET(n.window));
    return handle(n.label);
  });
}

}  // namespace tessary::gtk
