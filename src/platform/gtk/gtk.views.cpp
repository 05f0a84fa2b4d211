// Building a window's web view: its content manager with the window's scripts and bridge, the
// web process it runs in, and its settings.
#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/gtk/gtk.bridge.h"
#include "platform/gtk/gtk.panel.h"
#include "platform/gtk/gtk.permissions.h"
#include "platform/gtk/gtk.shell.h"

namespace tessary::gtk {
namespace {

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


}  // namespace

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
  // A web process is throttled as a whole once every page in it is hidden: a page sharing the
  // process of one that must never be throttled (the main window, hidden in the background)
  // must not vote for it either, or the hidden main window's loads can stall.
  if (!native.spec.background_throttling || (host && !host->spec.background_throttling))
    disable_background_throttling(settings);
  route_permission_requests(view, native.label, hooks_.on_permission);
  if (native.spec.transparent) {
    // A clear page shows the desktop only where a compositor blends the window's alpha: there
    // the page's own card (opaque, so that a change is painted over, not onto, what was there)
    // keeps its rounded corners clear. Anywhere else a clear pixel is black or stale, so the
    // view is opaque in the theme's window colour and the page is told to draw square corners.
    GdkRGBA background{0, 0, 0, 0};
    if (!blends_alpha(GTK_WIDGET(native.window))) {
      background = {1, 1, 1, 1};
      gtk_style_context_lookup_color(gtk_widget_get_style_context(GTK_WIDGET(native.window)), "theme_bg_color",
                                     &background);
      background.alpha = 1;
      const std::unique_ptr<WebKitUserStyleSheet, decltype(&webkit_user_style_sheet_unref)> square(
          webkit_user_style_sheet_new(":root { --window-corner-radius: 0px; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr),
          webkit_user_style_sheet_unref);
      webkit_user_content_manager_add_style_sheet(native.content.get(), square.get());
    }
    webkit_web_view_set_background_color(view, &background);
  }
  return view;
}

}  // namespace tessary::gtk
