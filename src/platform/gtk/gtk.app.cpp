#include "platform/gtk/gtk.app.h"

#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <glib-unix.h>

#include "platform/gtk/gtk.scheme.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "support/log.h"
#include "support/xdg.h"

namespace tessary::gtk {
namespace {

std::string user_dir(const char* base, const char* leaf) {
  return (std::filesystem::path(base) / "tessary" / leaf).string();
}

}  // namespace

GtkApp::GtkApp(platform::ApplicationSettings settings, platform::ApplicationCallbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)) {}

GtkApp::~GtkApp() {
  // Windows go before the context and the store they use.
  menus_.reset();
  shell_.reset();
}

platform::Result<> GtkApp::build() {
  claim_ui_thread();
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (!gtk_init_check(nullptr, nullptr)) return platform::fail("cannot open the display");
  g_set_prgname("tessary");
  g_set_application_name(settings_.product_name.c_str());
  if (g_object_ptr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource("/app/tessary/desktop/icons/128x128@2x.png", nullptr)})
    gtk_window_set_default_icon(icon.get());

  application_.reset(gtk_application_new(settings_.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  if (!application_) return platform::fail("invalid application id " + settings_.application_id);

  // Cookies and storage persist, so a sign-in survives a restart.
  g_object_ptr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", user_dir(g_get_user_data_dir(), "webkit").c_str(),
      "base-cache-directory", user_dir(g_get_user_cache_dir(), "webkit").c_str(), nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data.get()),
      user_dir(g_get_user_data_dir(), "cookies.sqlite").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_builtin_scheme(web_context_.get());

  window_state_ = std::make_unique<WindowStateStore>(xdg::app_state_dir() / "window-state.json");
  shell_ = std::make_unique<GtkShell>(
      application_.get(), web_context_.get(), *window_state_, settings_.window_state_deny_list,
      ShellHooks{.on_window_event = callbacks_.on_window_event,
                 .on_invoke = [this](platform::Invocation invocation) {
                   if (callbacks_.on_invoke) callbacks_.on_invoke(*this, std::move(invocation));
                 }});

  login_item_ = std::make_unique<AutostartLoginItem>(
      std::filesystem::path(g_get_user_config_dir()) / "autostart" / (settings_.application_id + ".desktop"),
      settings_.product_name, executable_, settings_.login_item_arguments);
  menus_ = std::make_unique<GtkMenus>(
      application_.get(), *shell_,
      GtkMenus::Hooks{.on_menu_event = [this](const std::string& id) {
                        if (callbacks_.on_menu_event) callbacks_.on_menu_event(*this, id);
                      },
                      .product_name = settings_.product_name,
                      .version = settings_.version});
  if (callbacks_.menu_builder) {
    auto menu = callbacks_.menu_builder(*this);
    if (!menu) return std::unexpected(menu.error());
    if (auto installed = menus_->install(std::move(*menu)); !installed) return installed;
  }

  g_signal_connect(application_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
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
    // A second launch, its arguments not looked at. A click on the launcher of a running app is
    // one too on Linux, so there is no separate re-open event to send.
    if (self->callbacks_.on_second_launch) self->callbacks_.on_second_launch(*self);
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

void GtkApp::on_startup(GApplication*, gpointer data) {
  // The menu bar goes in once GTK's own start-up has run, so it is exported on the bus with it.
  static_cast<GtkApp*>(data)->menus_->on_startup();
}

void GtkApp::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  if (self->callbacks_.on_run_event) self->callbacks_.on_run_event(*self, platform::RunEvent::Exit);
  self->window_state_->save_now();
}

int GtkApp::run() {
  // Only the program name goes to GApplication: the shell reads its own arguments, and a second
  // launch hands nothing over but the activation.
  char* argv0[] = {const_cast<char*>("tessary"), nullptr};
  const int status = g_application_run(G_APPLICATION(application_.get()), 1, argv0);
  // Detached threads (the connect loop, probes) hold the application until the process ends, so
  // nothing is torn down: the process ends here, with its logs flushed.
  log::flush();
  std::fflush(nullptr);
  if (restart_requested_.load() && !executable_.empty()) {
    // The session bus connection (and with it the single-instance name) closes with exec.
    std::vector<char*> argv{executable_.data()};
    for (auto& argument : settings_.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(executable_.c_str(), argv.data());
    log::get(log::Target::Root).error("could not restart {}: {}", executable_, std::strerror(errno));
    log::flush();
  }
  std::_Exit(exit_code_ ? exit_code_ : status);
}

platform::Result<> GtkApp::add_capability(platform::Capability capability) {
  std::lock_guard lock(capabilities_mutex_);
  for (const auto& existing : capabilities_)
    if (existing.identifier == capability.identifier)
      return platform::fail("capability " + capability.identifier + " is already defined");
  capabilities_.push_back(std::move(capability));
  return {};
}

void GtkApp::restart() {
  restart_requested_.store(true);
  post_to_ui([application = application_.get()] { g_application_quit(G_APPLICATION(application)); });
}

std::vector<platform::Capability> GtkApp::capabilities() const {
  std::lock_guard lock(capabilities_mutex_);
  return capabilities_;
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
