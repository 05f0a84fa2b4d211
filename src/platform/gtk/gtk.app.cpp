#include "platform/gtk/gtk.app.h"

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <pthread.h>
#include <unistd.h>

#include <glib-unix.h>

#include "platform/gtk/gtk.renderer.h"
#include "platform/gtk/gtk.resources.h"
#include "platform/bridge.h"
#include "platform/gtk/gtk.sandbox.h"
#include "platform/gtk/gtk.scheme.h"
#include "platform/gtk/gtk.spelling.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "support/log.h"
#include "support/xdg.h"

// GtkApplication opens the display in its start-up, which GApplication runs while registering the
// first instance, and ends the process when there is none. This subclass opens it first and, when
// that fails, runs only GApplication's own start-up, so that `build` can report the failure.
extern "C" {
struct TessaryApplication {
  GtkApplication parent_instance;
  gboolean no_display;
};
struct TessaryApplicationClass {
  GtkApplicationClass parent_class;
};
}

G_DEFINE_TYPE(TessaryApplication, tessary_application, GTK_TYPE_APPLICATION)

static void tessary_application_startup(GApplication* application) {
  if (gtk_init_check(nullptr, nullptr)) {
    G_APPLICATION_CLASS(tessary_application_parent_class)->startup(application);
    return;
  }
  reinterpret_cast<TessaryApplication*>(application)->no_display = TRUE;
  G_APPLICATION_CLASS(g_type_class_peek(G_TYPE_APPLICATION))->startup(application);
}

static void tessary_application_init(TessaryApplication* self) { self->no_display = FALSE; }

static void tessary_application_class_init(TessaryApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = tessary_application_startup;
}

namespace tessary::gtk {
namespace {

constexpr const char* kSecondLaunchAction = "second-launch";
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";

std::string user_dir(const char* base, const char* leaf) {
  return (std::filesystem::path(base) / "tessary" / leaf).string();
}

// An argument is a link when it starts with a scheme ("tessary:", "https:"); options such as
// "--hidden" and plain file names are not. Whether it is a link the core may route (UTF-8, a URL)
// is the core's to decide, so that a refused one is logged.
bool has_scheme(const std::string& argument) {
  return g_uri_peek_scheme(argument.c_str()) != nullptr;  // interned, not to be freed
}

// Links travel to the running instance as D-Bus strings, so only UTF-8 ones can.
bool is_utf8(const std::string& argument) {
  return g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr);
}

}  // namespace

GtkApp::GtkApp(platform::ApplicationSettings settings, platform::ApplicationCallbacks callbacks)
    : settings_(std::move(settings)),
      callbacks_(std::move(callbacks)),
      notifications_(settings_.product_name, settings_.application_id),
      shortcuts_([this](const std::string& accelerator, platform::ShortcutState state) {
        if (callbacks_.on_shortcut) callbacks_.on_shortcut(*this, accelerator, state);
      }),
      badge_(settings_.application_id),
      // The icon is installed under the application id (the desktop entry's Icon=).
      status_icon_(settings_.application_id, settings_.application_id, [this](platform::MenuRole role) {
        if (menus_) menus_->run_role(role);
      }) {}

GtkApp::~GtkApp() {
  // Windows go before the context and the store they use.
  menus_.reset();
  shell_.reset();
  downloads_.reset();
}

platform::Result<> GtkApp::build() {
  claim_ui_thread();
  // With a software renderer only, OpenGL compositing costs memory and time in every process for
  // nothing a page can show. WebKit reads its switch for it in this process, while it starts and
  // in the processes it starts: set before any of its code runs, and before GLib starts the
  // threads that setenv must not race with. What the shell launches does not inherit it.
  if (settings_.engine.composite_only_on_gpu && !std::getenv(kNoCompositing) &&
      system_renderer() == Renderer::SoftwareOnly) {
    setenv(kNoCompositing, "1", 1);
    compositing_turned_off_ = true;
    url_opener_.keep_from_launched({kNoCompositing});
  }
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error).string();
  updater_ = std::make_unique<updater::UpdaterService>(settings_.updater, executable_, &proxies_);
  g_set_prgname("tessary");
  g_set_application_name(settings_.product_name.c_str());
  for (const auto& argument : settings_.arguments)
    if (has_scheme(argument)) launch_uris_.push_back(argument);

  if (!g_application_id_is_valid(settings_.application_id.c_str()))
    return platform::fail("invalid application id " + settings_.application_id);
  application_.reset(GTK_APPLICATION(g_object_new(tessary_application_get_type(), "application-id",
                                                  settings_.application_id.c_str(), "flags",
                                                  G_APPLICATION_HANDLES_OPEN, nullptr)));
  GApplication* application = G_APPLICATION(application_.get());
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application, "open", G_CALLBACK(on_open), this);
  g_signal_connect(application, "shutdown", G_CALLBACK(on_shutdown), this);
  g_object_ptr<GSimpleAction> second_launch(
      g_simple_action_new(kSecondLaunchAction, G_VARIANT_TYPE_BYTESTRING_ARRAY));
  g_signal_connect(second_launch.get(), "activate", G_CALLBACK(on_second_launch_action), this);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(second_launch.get()));

  // The single instance first: a second launch needs nothing else. Without a session bus
  // GApplication carries on as a first instance of its own.
  GError* raw_error = nullptr;
  if (!g_application_register(application, nullptr, &raw_error)) {
    g_error_ptr failed(raw_error);
    return platform::fail(std::string("cannot register the application: ") +
                          (failed ? failed->message : "unknown error"));
  }
  if (g_application_get_is_remote(application)) {
    remote_ = true;
    hand_over();
    return {};
  }
  return start_primary();
}

void GtkApp::hand_over() {
  GApplication* application = G_APPLICATION(application_.get());
  std::vector<g_object_ptr<GFile>> files;
  std::vector<GFile*> raw;
  for (const auto& uri : launch_uris_) {
    if (!is_utf8(uri)) continue;
    files.emplace_back(g_file_new_for_uri(uri.c_str()));
    raw.push_back(files.back().get());
  }
  if (!raw.empty()) {
    g_application_open(application, raw.data(), static_cast<gint>(raw.size()), "");
  } else {
    // Also when the only links are not UTF-8: the running instance gets the arguments as bytes
    // and refuses those links with a warning.
    // As bytes: an argument need not be UTF-8.
    std::vector<const char*> arguments;
    for (const auto& argument : settings_.arguments) arguments.push_back(argument.c_str());
    g_action_group_activate_action(
        G_ACTION_GROUP(application), kSecondLaunchAction,
        g_variant_new_bytestring_array(arguments.data(), static_cast<gssize>(arguments.size())));
  }
  // The request is only queued: it must leave before this process does.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  // Only g_application_run unregisters a GtkApplication from the bus, and it would activate the
  // first instance once more; finalising it registered makes GLib warn. This process ends right
  // after the hand-over, so the application is let go instead of finalised.
  (void)application_.release();
}

platform::Result<> GtkApp::start_primary() {
  if (reinterpret_cast<TessaryApplication*>(application_.get())->no_display)
    return platform::fail("cannot open the display");
  log::init();
  if (g_object_ptr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource(kIconResource, nullptr)})
    gtk_window_set_default_icon(icon.get());

  // Cookies and storage persist, so a sign-in survives a restart.
  g_object_ptr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", user_dir(g_get_user_data_dir(), "webkit").c_str(),
      "base-cache-directory", user_dir(g_get_user_cache_dir(), "webkit").c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // Before the first web process starts.
  if (auto sandboxed = apply_sandbox(web_context_.get(), settings_.sandbox); !sandboxed) return std::unexpected(sandboxed.error());
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()),
      user_dir(g_get_user_data_dir(), "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_builtin_scheme(web_context_.get());
  spelling_.configure(web_context_.get());
  downloads_ = std::make_unique<WebKitDownloads>(web_context_.get());
  // A moderate memory cache and few pages kept for going back, the disk cache kept.
  if (settings_.engine.single_site_caches)
    webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (compositing_turned_off_)
    log::get(log::Target::Root).info("only a software OpenGL renderer: pages are drawn without compositing");

  const auto state_dir = xdg::app_state_dir();
  window_state_ = std::make_unique<WindowStateStore>(state_dir ? *state_dir / "window-state.json" : std::filesystem::path());
  shell_ = std::make_unique<GtkShell>(
      application_.get(), web_context_.get(), *window_state_,
      StateKeeping{.deny_list = settings_.window_state_deny_list, .rules = settings_.window_state_rules},
      ShellHooks{.on_window_event =
                     [this](platform::Window& window, platform::WindowEvent& event) {
                       if (callbacks_.on_window_event) callbacks_.on_window_event(*this, window, event);
                     },
                 .on_invoke = [this](platform::Invocation invocation) {
                   if (callbacks_.on_invoke) callbacks_.on_invoke(*this, std::move(invocation));
                 },
                 .on_permission = [this](platform::PermissionRequest request, platform::PermissionAnswer answer) {
                   if (!callbacks_.on_permission_request) return answer(false);
                   callbacks_.on_permission_request(*this, std::move(request), std::move(answer));
                 },
                 .saves_response = [this](const platform::ResponseHead& response) {
                   return downloads_ && downloads_->saves(response);
                 }},
      ViewPolicy{.shared_web_processes = settings_.engine.shared_web_processes});

  const WindowByLabel window_by_label = [this](const std::string& label) -> GtkWindow* {
    NativeWindow* native = shell_ ? shell_->native(label) : nullptr;
    return native ? native->window : nullptr;
  };
  dialogs_.find_windows_with(window_by_label);
  preferences_.find_windows_with(window_by_label);

  login_item_ = std::make_unique<AutostartLoginItem>(
      std::filesystem::path(g_get_user_config_dir()) / "autostart" / (settings_.application_id + ".desktop"),
      AutostartLoginItem::Entry{.name = settings_.product_name,
                                .comment = settings_.description,
                                // Installed under the application id, as the desktop entry's Icon=.
                                .icon = settings_.application_id},
      executable_, settings_.login_item_arguments);
  menus_ = std::make_unique<GtkMenus>(
      application_.get(), *shell_,
      GtkMenus::Hooks{.on_menu_event = [this](const std::string& id) {
                        if (callbacks_.on_menu_event) callbacks_.on_menu_event(*this, id);
                      },
                      .product_name = settings_.product_name,
                      .version = settings_.version,
                      .about = settings_.about});
  if (callbacks_.menu_builder) {
    auto menu = callbacks_.menu_builder(*this);
    if (!menu) return std::unexpected(menu.error());
    if (auto installed = menus_->install(std::move(*menu)); !installed) return installed;
  }
  // GTK's own start-up ran when the application registered: the menu bar goes in now.
  menus_->show_menu_bar();
  auto quit = +[](gpointer application) -> gboolean {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, application_.get());
  g_unix_signal_add(SIGINT, quit, application_.get());
  return {};
}

void GtkApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->ready_) {
    // The desktop activated the running application without arguments (a D-Bus activation). A
    // click on the launcher of a running app is a second launch on Linux, so there is no
    // separate re-open event to send.
    if (self->callbacks_.on_second_launch) self->callbacks_.on_second_launch(*self, {});
    return;
  }
  self->ready_ = true;
  // The shell lives on while its main window is hidden.
  g_application_hold(G_APPLICATION(self->application_.get()));
  if (self->callbacks_.setup) {
    if (auto done = self->callbacks_.setup(*self); !done) {
      std::fprintf(stderr, "%s\n", done.error().message.c_str());
      log::get(log::Target::Root).error("{}", done.error().message);
      self->exit_code_ = 1;
      g_application_quit(G_APPLICATION(self->application_.get()));
      return;
    }
  }
  if (self->callbacks_.on_run_event) self->callbacks_.on_run_event(*self, platform::RunEvent::Ready);
}

void GtkApp::on_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // Requests reach the first instance through its main loop, which runs set-up first.
  if (!self->ready_ || !self->callbacks_.on_open) return;
  std::vector<std::string> uris;
  for (gint i = 0; i < count; ++i) {
    g_chars uri(g_file_get_uri(files[i]));
    if (uri) uris.emplace_back(uri.get());
  }
  self->callbacks_.on_open(*self, uris);
}

void GtkApp::on_second_launch_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (!self->ready_ || !self->callbacks_.on_second_launch) return;
  std::vector<std::string> arguments;
  gsize count = 0;
  const gchar** strings = g_variant_get_bytestring_array(parameter, &count);
  for (gsize i = 0; i < count; ++i) arguments.emplace_back(strings[i]);
  g_free(strings);
  self->callbacks_.on_second_launch(*self, arguments);
}

void GtkApp::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  // The order matters: the UI thread takes no more work from other threads and every request
  // in flight ends, so that the core's threads end at once when its exit handler stops and joins
  // them; then the pool's, which may still hold a page's call.
  close_ui_queue();
  self->proxies_.cancel();
  self->http_.cancel();
  if (self->updater_) self->updater_->cancel();
  self->notifications_.cancel();
  if (self->callbacks_.on_run_event) self->callbacks_.on_run_event(*self, platform::RunEvent::Exit);
  self->pool_.stop();
  if (self->window_state_) self->window_state_->save_now();
}

int GtkApp::run() {
  if (remote_) return 0;
  // Only the program name goes to GApplication: the shell reads its own arguments ("--hidden"
  // among them), so GApplication's option parser never sees them.
  char* argv0[] = {const_cast<char*>("tessary"), nullptr};
  const int status = g_application_run(G_APPLICATION(application_.get()), 1, argv0);
  // Every thread of the core's and the pool's has ended (on_shutdown); the caller tears the
  // application down.
  log::flush();
  if (restart_requested_.load() && exit_code_ == 0) {
    // Not fflush(nullptr): that also takes the lock of standard input, which a thread blocked
    // reading it holds for good.
    std::fflush(stdout);
    std::fflush(stderr);
    exec_again();
  }
  return exit_code_ ? exit_code_ : status;
}

void GtkApp::release_single_instance() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
  if (!bus) return;
  // Waits for the bus to confirm, so the next process finds the name free and becomes the first
  // instance instead of handing itself over to this one.
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", settings_.application_id.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw_error);
  g_error_ptr failed(raw_error);
  if (reply)
    g_variant_unref(reply);
  else
    log::get(log::Target::Root).warn("could not release {}: {}", settings_.application_id,
                                     failed ? failed->message : "unknown error");
}

void GtkApp::exec_again() {
  release_single_instance();
  if (!executable_.empty()) {
    // Nothing of this process survives into the next one but its standard streams: the log file,
    // sockets and pipes opened without close-on-exec are closed by the exec.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // The same arguments, but a link that started this process is not opened a second time.
    std::vector<char*> argv{executable_.data()};
    for (auto& argument : settings_.arguments)
      if (!has_scheme(argument)) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The next process decides about compositing itself (and may find a GPU by then).
    const std::string ours = std::string(kNoCompositing) + "=";
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
      if (!compositing_turned_off_ || !std::string_view(*variable).starts_with(ours)) environment.push_back(*variable);
    environment.push_back(nullptr);
    execve(executable_.c_str(), argv.data(), environment.data());
  }
  log::get(log::Target::Root).error("could not restart {}: {}", executable_, std::strerror(errno));
  log::flush();
  std::_Exit(1);
}

void GtkApp::quit() {
  post_to_ui([application = application_.get()] { g_application_quit(G_APPLICATION(application)); });
}

void GtkApp::restart() {
  restart_requested_.store(true);
  post_to_ui([application = application_.get()] { g_application_quit(G_APPLICATION(application)); });
}

}  // namespace tessary::gtk

namespace tessary::platform {

Result<std::unique_ptr<Application>> build_application(ApplicationSettings settings,
                                                       ApplicationCallbacks callbacks) {
  auto app = std::make_unique<gtk::GtkApp>(std::move(settings), std::move(callbacks));
  if (auto built = app->build(); !built) return std::unexpected(built.error());
  return app;
}

}  // namespace tessary::platform
