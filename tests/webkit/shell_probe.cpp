// A test driver on the real backend and the real core.
//
//   shell_probe builtin <site origin>   main: connect page, quick: quick.html, popup-0: the start
//                                       URL's origin, opened by the connect page's window.open
//                                       through the pop-up policy; all report to <site origin>
//   shell_probe main-url <url>          main: the given page
//   shell_probe pair <url> <url>        main: the first page, popup-0: the second
//   shell_probe shell                   the shell's own set-up, driven by lines on stdin
//
// The first two host pages in labelled windows so the bridge's grants can be exercised from
// places the shell itself reaches only later (a built-in page in "quick", a pop-up showing the
// site) or briefly (the connect page in "main"). Built-in pages get the test site's bridge
// exercise injected once they have loaded; site pages run it themselves. A built-in page that
// some page manages to frame runs the exercise too, reporting as "framed-builtin" to the origin
// of the main window's page.
//
// "shell" runs what the shell's start-up runs (menu bar included), plus what the menu and links
// call, as lines on stdin: "reload", "open <path or URL>", "open-id <id>", "eval <script for
// main>", "occupy <label>" (a blank window under that label, so that building a pop-up with it
// fails), "restart" (the update dialog's restart: the process execs itself again, with the same
// stdin, and prints "ready <pid>" once set-up has run), "check-updates" (the menu's "Check for
// Updates…", on the test build's updater settings), "menu <item id>", and "widgets", which
// answers "widgets <in windows> <alive>": the widgets inside every toplevel, and the widgets ever
// realized that still exist (a widget taken out of a window but never freed stays in the second
// count), and "dialogs", which answers "dialog <title> | <text>" for every message dialog shown,
// then "dialogs end", and "labels", which answers "label <text>" for every label shown, then
// "labels end", and "end-web-process-unreported <address prefix>", which ends the web process of
// the views showing such an address with the shell's termination handlers blocked, as WebKit ends
// one for a reason it reports to no one; it answers "ended <views> blocked <handlers>". Each line
// is acknowledged on stdout with "done <line>" once dispatched.
// TESSARY_TEST_UPDATES_UNCONFIGURED=1 runs the shell as a build without an update key.
// TESSARY_TEST_CONTEXT_MENU=1 reports every context menu, as the shell left it, on stdout
// instead of showing it: "context-menu <JSON>" with the page's URI and the items (WebKit's stock
// actions by their nick, the shell's own as "shell:<action name>", followed by " (disabled)" when
// greyed out); the driver line
// "context-item <action name>" then chooses that shell item of the last menu. With
// TESSARY_TEST_CONTEXT_MENU=show the menu is reported and shown, for the test to use it with keys.
// TESSARY_TEST_DEVELOPER_EXTRAS=1 turns WebKit's developer extras on in every view (the
// inspector's menu item then is WebKit's to offer; the shell's own setting stays off).
// TESSARY_TEST_MOCK_CAPTURE=1 gives the shell's web views WebKit's stand-in camera and microphone.
// TESSARY_TEST_RETRY_PERIOD_MS and TESSARY_TEST_PROBE_LIMIT_MS set the connect loop's timing (the
// shipped binary has no such hook).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "connect/connect.h"
#include "app/commands.h"
#include "main_window/main_window.h"
#include "app/site.h"
#include "site/site.h"
#include "app/menu.h"
#include "app/run.h"
#include "app/sandbox_setting.h"
#include "app/wiring.h"
#include "platform/application.h"
#include "platform/builtin_pages.h"
#include "popups/popups.h"
#include "popups/scripts.h"
#include "support/json_text.h"
#include "support/url.h"
#include "update/test_settings.h"
#include "update/update.h"

namespace {

using namespace tessary;

// The site's exercise script, run in a built-in page as `label`, reporting to the site.
std::string exercise(const std::string& site, const std::string& label) {
  std::ifstream file(TESSARY_SOURCE_DIR "/tests/site/pages/bridge.js");
  std::stringstream code;
  code << file.rdbuf();
  const std::string params = fmt::format("as={}&args=1&report={}", label, site);
  return fmt::format(
      R"JS((() => {{
  const site = {0};
  window.__testParams = new URLSearchParams({1});
  window.__testReport = (value) => fetch(site + '/report', {{
    method: 'POST', mode: 'cors', headers: {{ 'Content-Type': 'text/plain' }}, body: JSON.stringify(value) }});
  {3}
  window.__runBridgeCalls({2});
}})();)JS",
      json_text::literal(site), json_text::literal(params), json_text::literal(label), code.str());
}

platform::WindowSpec builtin_window(const std::string& label, const std::string& path,
                                    const std::string& site, platform::App& app) {
  return {.label = label,
          .url = std::string(platform::kBuiltinOrigin) + path,
          .title = label,
          .inner_size = {640, 400},
          .on_page_load = [&app, label, site](platform::PageLoadEvent event, const std::string&) {
            if (event != platform::PageLoadEvent::Finished) return;
            if (auto window = app.shell().window(label)) (void)window->eval(exercise(site, label));
          }};
}

// Runs the exercise in every built-in document that is not its window's top-level document.
// UI thread (set-up).
void exercise_framed_builtin_pages(const std::string& site) {
  const std::string source = "if (window.top !== window) " + exercise(site, "framed-builtin");
  const gchar* allow[] = {"tessary-shell://*/*", nullptr};
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child));
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g_list_free(toplevels);
}

// Visits every widget in every toplevel, depth first; `enter` says whether to go on into the
// widget's children. UI thread.
void for_each_widget(const std::function<bool(GtkWidget*)>& enter) {
  std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
    if (!enter(widget) || !GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item; item = item->next) visit(GTK_WIDGET(item->data));
    g_list_free(children);
  };
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) visit(GTK_WIDGET(item->data));
  g_list_free(toplevels);
}

// Ends the web process of each view whose address starts with `prefix` the way WebKit ends one
// for a reason it reports to no one (a request of the network process): the views' handlers of
// the termination signal are blocked first, for good, so the shell hears nothing of it. UI thread.
void end_web_process_unreported(const std::string& prefix) {
  const guint terminated = g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW);
  std::vector<WebKitWebView*> views;
  for_each_widget([&](GtkWidget* widget) {
    if (!WEBKIT_IS_WEB_VIEW(widget)) return true;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    if (uri && std::string_view(uri).starts_with(prefix)) views.push_back(WEBKIT_WEB_VIEW(widget));
    return false;
  });
  guint blocked = 0;
  for (auto* view : views) {
    // Found one by one: GLib blocks by signal alone in no single call.
    while (const gulong handler = g_signal_handler_find(
               view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), terminated, 0,
               nullptr, nullptr, nullptr)) {
      g_signal_handler_block(view, handler);
      ++blocked;
    }
    webkit_web_view_terminate_web_process(view);
  }
  std::cout << "ended " << views.size() << " blocked " << blocked << std::endl;
}

// Gives every web view WebKit's stand-in camera and microphone, so that getUserMedia reaches the
// permission request under Xvfb. The views share one settings object per window; set before any
// site page loads (set-up runs before the connect loop's first answer). UI thread.
void use_mock_capture_devices() {
  for_each_widget([](GtkWidget* widget) {
    if (!WEBKIT_IS_WEB_VIEW(widget)) return true;
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget)), TRUE);
    return false;
  });
}

platform::WindowSpec site_window(const std::string& label, const std::string& url) {
  return {.label = label, .url = url, .title = label, .inner_size = {640, 400}};
}

// The shell items of the last context menu reported, by action name. UI thread only.
std::vector<std::pair<std::string, GAction*>> g_last_menu_actions;

std::string item_name(WebKitContextMenuItem* item) {
  const auto action = webkit_context_menu_item_get_stock_action(item);
  if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
    GAction* custom = webkit_context_menu_item_get_gaction(item);
    if (!custom) return "shell:?";
    return std::string("shell:") + g_action_get_name(custom) + (g_action_get_enabled(custom) ? "" : " (disabled)");
  }
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  GEnumValue* value = g_enum_get_value(actions, action);
  std::string name = value ? value->value_nick : std::to_string(action);
  g_type_class_unref(actions);
  return name;
}

// Runs after the shell's own handler (connected when the view was built, before it is realized).
gboolean report_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (auto& [name, action] : g_last_menu_actions) g_object_unref(action);
  g_last_menu_actions.clear();
  std::string items;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    const std::string name = item_name(entry);
    items += (items.empty() ? "" : ",") + json_text::literal(name);
    if (name.starts_with("shell:"))
      g_last_menu_actions.emplace_back(name.substr(6, name.find(' ') - 6), G_ACTION(g_object_ref(webkit_context_menu_item_get_gaction(entry))));
  }
  // The window's title names it (a URL here would hold the test site's port).
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* title = GTK_IS_WINDOW(toplevel) ? gtk_window_get_title(GTK_WINDOW(toplevel)) : nullptr;
  std::cout << "context-menu {\"window\":" << json_text::literal(title ? title : "") << ",\"items\":[" << items
            << "]}" << std::endl;
  // Not shown unless asked for ("show"): a menu up holds the pointer and the keyboard.
  const char* mode = std::getenv("TESSARY_TEST_CONTEXT_MENU");
  return mode && std::string(mode) == "show" ? FALSE : TRUE;
}

gboolean hook_context_menu(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
  if (WEBKIT_IS_WEB_VIEW(widget) && !g_object_get_data(widget, "probe-menu")) {
    g_object_set_data(widget, "probe-menu", GINT_TO_POINTER(1));
    g_signal_connect(widget, "context-menu", G_CALLBACK(report_context_menu), nullptr);
    if (std::getenv("TESSARY_TEST_DEVELOPER_EXTRAS"))
      webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget)), TRUE);
  }
  return TRUE;
}

// Chooses a shell item of the last menu, as a click on it would.
void choose_context_item(platform::App& app, const std::string& name) {
  (void)app.shell().post([name] {
    for (auto& [item, action] : g_last_menu_actions)
      if (item == name) return g_action_activate(action, nullptr);
    std::cout << "no context item " << name << std::endl;
  });
}

// Widgets ever realized that have not been finalized. UI thread only.
int g_alive_widgets = 0;

gboolean count_realized(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* widget = G_OBJECT(g_value_get_object(&params[0]));
  if (!g_object_get_data(widget, "probe-counted")) {
    g_object_set_data(widget, "probe-counted", GINT_TO_POINTER(1));
    ++g_alive_widgets;
    g_object_weak_ref(widget, [](gpointer, GObject*) { --g_alive_widgets; }, nullptr);
  }
  return TRUE;
}

void count_tree(GtkWidget* widget, gpointer total) {
  ++*static_cast<int*>(total);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), count_tree, total);
}

// "widgets <in windows> <alive>", answered on the UI thread.
std::string widget_counts(platform::App& app) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  (void)app.shell().post([answer] {
    int in_windows = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) count_tree(GTK_WIDGET(item->data), &in_windows);
    g_list_free(toplevels);
    answer->set_value(fmt::format("widgets {} {}", in_windows, g_alive_widgets));
  });
  return future.get();
}

// "dialog <title> | <text>" for every message dialog on screen, answered on the UI thread.
std::string message_dialogs(platform::App& app) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  (void)app.shell().post([answer] {
    std::string text;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
      gchar* message = nullptr;
      g_object_get(item->data, "text", &message, nullptr);
      const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
      text += fmt::format("dialog {} | {}\n", title ? title : "", message ? message : "");
      g_free(message);
    }
    g_list_free(toplevels);
    answer->set_value(text + "dialogs end");
  });
  return future.get();
}

// "label <text>" for every label shown in a shown window (overlays such as the find bar's state
// included; "toolbar label <text>" for those in the unified toolbar), then "labels end";
// answered on the UI thread.
std::string shown_labels(platform::App& app) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  (void)app.shell().post([answer] {
    std::string text;
    for_each_widget([&text](GtkWidget* widget) {
      if (!gtk_widget_get_visible(widget)) return false;
      if (!GTK_IS_LABEL(widget)) return true;
      // The unified toolbar's own (its row of the menu, when it carries it) told apart.
      const bool in_toolbar = gtk_widget_get_ancestor(widget, GTK_TYPE_HEADER_BAR) != nullptr;
      text += fmt::format("{}label {}\n", in_toolbar ? "toolbar " : "", gtk_label_get_text(GTK_LABEL(widget)));
      return true;
    });
    answer->set_value(text + "labels end");
  });
  return future.get();
}

// The test build's update settings, or none of a key under TESSARY_TEST_UPDATES_UNCONFIGURED.
platform::UpdaterSettings probe_update_settings() {
  auto settings = test::update_settings();
  if (std::getenv("TESSARY_TEST_UPDATES_UNCONFIGURED")) settings.public_key.clear();
  return settings;
}

// Reads driver lines until stdin closes. The shell's entry points are safe from any thread. The
// reader is left to the process's end: it may sit in a read of stdin that nothing interrupts.
void drive(app::Core& core, platform::App& app) {
  std::thread([&core, &app] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto space = line.find(' ');
      const std::string verb = line.substr(0, space);
      const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
      if (verb == "reload") core.connect.reload(app);
      else if (verb == "open") main_window::open_in_main(app, core.connect, rest, std::nullopt);
      else if (verb == "open-id") main_window::open_in_main(app, core.connect, std::nullopt, rest);
      else if (verb == "restart") app.restart();
      else if (verb == "check-updates") core.updates.check_now(app);
      else if (verb == "eval") {
        if (auto main = app.shell().window("main")) (void)main->eval(rest);
      } else if (verb == "occupy") {
        auto made = app.shell().create_window({.label = rest, .url = "about:blank", .title = rest,
                                               .inner_size = {200, 200}, .visible = false});
        if (!made) std::cout << "failed " << made.error().message << std::endl;
      } else if (verb == "menu") {
        app.shell().post([&core, &app, rest] { app::on_menu_event(core, app, rest); });
      } else if (verb == "context-item") {
        choose_context_item(app, rest);
      } else if (verb == "widgets") {
        std::cout << widget_counts(app) << std::endl;
      } else if (verb == "dialogs") {
        std::cout << message_dialogs(app) << std::endl;
      } else if (verb == "labels") {
        std::cout << shown_labels(app) << std::endl;
      } else if (verb == "end-web-process-unreported") {
        app.shell().post([rest] { end_web_process_unreported(rest); });
      } else {
        std::cout << "unknown " << line << std::endl;
        continue;
      }
      std::cout << "done " << line << std::endl;
    }
  }).detach();
}

// The connect loop's timing for this run: the tests shorten the retry period and the probe limit
// (or lengthen the period, so that only a wake-up can explain a quick probe).
connect::Timing test_timing() {
  connect::Timing timing;
  if (const char* period = std::getenv("TESSARY_TEST_RETRY_PERIOD_MS"))
    timing.retry_period = std::chrono::milliseconds(std::stol(period));
  if (const char* limit = std::getenv("TESSARY_TEST_PROBE_LIMIT_MS"))
    timing.probe_limit = std::chrono::milliseconds(std::stol(limit));
  return timing;
}

// The sandbox as the shipped shell reads it (TESSARY_SANDBOX); TESSARY_TEST_BWRAP stands another
// program in for bubblewrap, as on a machine where it cannot make its namespaces.
platform::SandboxSettings test_sandbox() {
  platform::SandboxSettings sandbox;
  if (auto mode = app::sandbox_mode(std::getenv(app::kSandboxVariable))) sandbox.mode = *mode;
  if (const char* bubblewrap = std::getenv("TESSARY_TEST_BWRAP")) sandbox.bubblewrap = bubblewrap;
  return sandbox;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pair = argc > 1 && std::string(argv[1]) == "pair";
  if (argc < 2 || (std::string(argv[1]) != "shell" && argc != (pair ? 4 : 3))) {
    std::fputs("usage: shell_probe builtin <site origin> | main-url <url> | pair <url> <url> | shell\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string target = argc > 2 ? argv[2] : "";
  if (mode == "shell") {
    // The shipped start-up, with the driver's identity, timing, update settings and sandbox, and
    // its probes around set-up. Its own arguments follow "shell".
    app::StartOptions options{
        .timing = test_timing(),
        .adjust_settings =
            [](platform::ApplicationSettings& settings) {
              settings.application_id = "app.tessary.desktop.Probe";
              // A restart runs the driver again in this mode.
              settings.arguments.insert(settings.arguments.begin(), "shell");
              settings.updater = probe_update_settings();
              settings.sandbox = test_sandbox();
            },
        .before_setup =
            [](app::Core&, platform::App&) {
              g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, count_realized, nullptr, nullptr);
              if (std::getenv("TESSARY_TEST_CONTEXT_MENU"))
                g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, hook_context_menu, nullptr, nullptr);
            },
        .after_setup =
            [](app::Core& core, platform::App& app) {
              if (std::getenv("TESSARY_TEST_MOCK_CAPTURE")) use_mock_capture_devices();
              std::cout << "ready " << getpid() << std::endl;
              drive(core, app);
            },
    };
    return app::run(argc - 1, argv + 1, std::move(options));
  }

  // The core of the windows this driver makes itself (their grants, pop-up labels); it outlives
  // the application.
  app::Core core;
  auto& popup_labels = core.popups;
  platform::ApplicationSettings settings{.application_id = "app.tessary.desktop.Probe",
                                         .product_name = "Tessary",
                                         .arguments = {},
                                         .window_state_deny_list = {"main", "quick", "popup-0"}};
  platform::ApplicationCallbacks callbacks{
      .setup = [&](platform::App& app) -> platform::Result<> {
        if (auto allowed = app::allow_overridden_site(core.grants); !allowed) return allowed;
        std::vector<platform::WindowSpec> specs;
        if (mode == "builtin") {
          auto main = builtin_window("main", "/connect.html", target, app);
          // The pop-up comes the shell's way: the main window's wrapper and new-window handler.
          main.document_start_scripts = {popups::window_open_wrapper()};
          main.on_new_window = [&app, &popup_labels](const std::string& url,
                                                     const platform::NewWindowFeatures& features) {
            return popups::on_new_window(app, popup_labels, url, features);
          };
          main.on_page_load = [&app, target, exercised = main.on_page_load, opened = std::make_shared<bool>(false)](
                                  platform::PageLoadEvent event, const std::string& url) {
            exercised(event, url);
            if (event != platform::PageLoadEvent::Finished || *opened) return;
            *opened = true;
            // On the start URL's origin: the site as the shell knows it, granted to "main" only.
            const std::string page = fmt::format("{}/bridge.html?as=popup-0&args=1&report={}",
                                                 site::start_url().origin(), target);
            if (auto window = app.shell().window("main"))
              (void)window->eval(fmt::format("window.open({})", json_text::literal(page)));
          };
          specs.push_back(std::move(main));
          specs.push_back(builtin_window("quick", "/quick.html", target, app));
        } else {
          specs.push_back(site_window("main", target));
          if (pair) specs.push_back(site_window("popup-0", argv[3]));
        }
        for (auto& spec : specs)
          if (auto made = app.shell().create_window(std::move(spec)); !made) return std::unexpected(made.error());
        const auto main_url = url::Url::parse(target);
        if (mode != "builtin" && main_url) exercise_framed_builtin_pages(main_url->origin());
        return {};
      },
      .on_invoke = [&core](platform::App& app, platform::Invocation invocation) {
        app::deliver(core, app, std::move(invocation));
      },
  };
  auto application = platform::build_application(std::move(settings), std::move(callbacks));
  if (!application) {
    std::fprintf(stderr, "shell_probe: %s\n", application.error().message.c_str());
    return 1;
  }
  return (*application)->run();
}
