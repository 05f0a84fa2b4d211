#include "platform/gtk/gtk.notifications.h"

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gtk/gtk.ui_thread.h"
#include "support/i18n.h"

namespace tessary::gtk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// Banners whose close the server never reported are forgotten beyond this many.
constexpr std::size_t kRememberedBanners = 256;

platform::Result<g_object_ptr<GDBusConnection>> session_bus() {
  GError* raw = nullptr;
  g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr error(raw);
  if (!bus) return platform::fail(error ? error->message : "no session bus");
  return bus;
}

std::string message_of(GError* raw) {
  g_error_ptr error(raw);
  if (!error) return "no answer";
  g_dbus_error_strip_remote_error(error.get());
  return error->message;
}

// The name (or the unique name asked for) has no owner: no server, or it has gone.
bool no_owner(const GError* error) {
  return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
}

bool timed_out(const GError* error) {
  return error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
}

// A banner's text as the bus carries it: a NUL would end the text there for the server (its C
// string stops at the first one), so each becomes U+FFFD, as does every byte that is not UTF-8
// (a D-Bus string must be valid UTF-8).
std::string plain_text(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  for (char c : text) {
    if (c == '\0')
      replaced += "\xEF\xBF\xBD";
    else
      replaced += c;
  }
  g_chars valid(g_utf8_make_valid(replaced.data(), static_cast<gssize>(replaced.size())));
  return valid.get();
}

// The body as the server shows it: a server with "body-markup" reads it as markup, so the site's
// text is escaped there and a "<a href>" or "<img src>" in a message stays text.
std::string body_text(std::string_view body, bool markup) {
  std::string text = plain_text(body);
  if (!markup) return text;
  g_chars escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return escaped.get();
}

bool has_body_markup(GVariant* body) {
  g_autoptr(GVariant) list = g_variant_get_child_value(body, 0);
  gsize count = 0;
  g_autofree const gchar** capabilities = g_variant_get_strv(list, &count);
  for (gsize i = 0; i < count; ++i)
    if (std::string_view(capabilities[i]) == "body-markup") return true;
  return false;
}

}  // namespace

platform::Result<FreedesktopNotifications::Server> FreedesktopNotifications::ask_server(GDBusConnection* bus,
                                                                                        bool& answered_otherwise) {
  answered_otherwise = false;
  g_object_ptr<GDBusMessage> call(g_dbus_message_new_method_call(kName, kPath, kName, "GetCapabilities"));
  GError* raw = nullptr;
  g_object_ptr<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
      bus, call.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, kAnswerTimeoutMs, nullptr, cancellable_.get(), &raw));
  if (reply && g_dbus_message_to_gerror(reply.get(), &raw)) reply.reset();
  if (!reply) {
    // A server that answers Notify but not this is still told only text it cannot misread.
    answered_otherwise = !no_owner(raw) && !timed_out(raw);
    return platform::fail(message_of(raw));
  }
  GVariant* body = g_dbus_message_get_body(reply.get());
  const char* sender = g_dbus_message_get_sender(reply.get());
  if (!body || !sender || !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
    answered_otherwise = true;
    return platform::fail("the notification server's capabilities are not a list of strings");
  }
  return Server{.owner = sender, .body_markup = has_body_markup(body)};
}

FreedesktopNotifications::FreedesktopNotifications(std::string app_name, std::string desktop_id)
    : app_name_(std::move(app_name)), desktop_id_(std::move(desktop_id)) {}

FreedesktopNotifications::~FreedesktopNotifications() {
  for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(listening_bus_.get(), id);
}

platform::Result<bool> FreedesktopNotifications::permission_granted() {
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  // A server that is only activatable is started by this call, as it would be for a banner.
  GVariant* answer = g_dbus_connection_call_sync(
      bus->get(), kName, kPath, kName, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
      G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, cancellable_.get(), nullptr);
  if (!answer) return false;
  g_variant_unref(answer);
  return true;
}

platform::Result<> FreedesktopNotifications::show(const platform::Banner& banner) {
  // A banner's own handler must be listening before the server can report a click on it.
  if (banner.on_action)
    if (auto listening = run_on_ui([this] { return subscribe(); }); !listening) return listening;
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());

  // The server that answered the capabilities is the one the banner goes to (by its unique
  // name), so a server that took the name over meanwhile never gets text escaped for another.
  // When that one has gone (it restarted, or another took the name), the new owner is asked once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Server> server = known_server(bus->get());
    if (!server) {
      bool answered_otherwise = false;
      auto asked = ask_server(bus->get(), answered_otherwise);
      if (!asked && !answered_otherwise) return std::unexpected(asked.error());
      if (asked) remember_server(bus->get(), *asked);
      server = asked ? std::optional(*asked) : std::nullopt;
    }
    // Without an answer to the capabilities the body is escaped: at worst "&amp;" shows.
    const bool markup = !server || server->body_markup;
    auto sent = notify(bus->get(), server ? server->owner : kName, banner, body_text(banner.body, markup));
    if (sent) return {};
    if (attempt == 0 && server && no_owner(sent.error().get())) {
      forget_server(server->owner);
      continue;
    }
    return platform::fail(message_of(sent.error().release()));
  }
  return platform::fail("the notification server went away");
}

std::expected<std::uint32_t, g_error_ptr> FreedesktopNotifications::notify(GDBusConnection* bus,
                                                                           const std::string& destination,
                                                                           const platform::Banner& banner,
                                                                           const std::string& body) {
  // The "default" action is the click on the banner itself; servers do not draw it as a button.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", i18n::tr("Open"));
  for (const auto& button : banner.buttons) {
    g_variant_builder_add(&actions, "s", plain_text(button.id).c_str());
    g_variant_builder_add(&actions, "s", plain_text(button.label).c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_id_.c_str()));
  // The installed icon goes under the desktop entry's name; servers that show a picture read it
  // from here or from app_icon.
  g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(desktop_id_.c_str()));

  std::uint32_t replaces = 0;
  if (!banner.replaces_tag.empty()) {
    std::lock_guard lock(mutex_);
    if (const auto found = tagged_.find(banner.replaces_tag); found != tagged_.end()) replaces = found->second;
  }
  // The summary is plain text for every server; only the body may be read as markup.
  const std::string title = plain_text(banner.title);
  GError* raw = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, destination.c_str(), kPath, kName, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, desktop_id_.c_str(), title.c_str(), body.c_str(), &actions,
                    &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, cancellable_.get(), &raw);
  if (!answer) return std::unexpected(g_error_ptr(raw));
  guint32 id = 0;
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);

  std::lock_guard lock(mutex_);
  open_banners_[id] = OpenBanner{banner.extra, banner.on_action, banner.replaces_tag};
  while (open_banners_.size() > kRememberedBanners) open_banners_.erase(open_banners_.begin());
  if (!banner.replaces_tag.empty()) tagged_[banner.replaces_tag] = id;
  while (tagged_.size() > kRememberedBanners) tagged_.erase(tagged_.begin());
  return id;
}

std::optional<FreedesktopNotifications::Server> FreedesktopNotifications::known_server(GDBusConnection* bus) {
  std::lock_guard lock(mutex_);
  if (server_ && server_bus_ == bus) return server_;
  return std::nullopt;
}

void FreedesktopNotifications::remember_server(GDBusConnection* bus, Server server) {
  std::lock_guard lock(mutex_);
  // Banner ids are the old server's: a tag no longer names anything the new one shows.
  if (!server_ || server_->owner != server.owner) tagged_.clear();
  server_ = std::move(server);
  server_bus_ = bus;
}

void FreedesktopNotifications::forget_server(const std::string& owner) {
  std::lock_guard lock(mutex_);
  if (server_ && server_->owner == owner) server_.reset();
}

platform::Result<> FreedesktopNotifications::listen_for_actions(
    std::function<void(const platform::BannerAction&)> on_action) {
  return run_on_ui([this, &on_action]() -> platform::Result<> {
    on_action_ = std::move(on_action);
    return subscribe();
  });
}

platform::Result<> FreedesktopNotifications::subscribe() {
  // Signals are delivered in the main context of the thread that subscribes: the UI thread's.
  if (listening_bus_) return {};
  auto bus = session_bus();
  if (!bus) return std::unexpected(bus.error());
  listening_bus_ = std::move(*bus);
  // Matching on the well-known name makes GDBus deliver only what its current owner sends:
  // another client on the bus cannot fake a click.
  for (const char* signal : {"ActionInvoked", "NotificationClosed"})
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        listening_bus_.get(), kName, kName, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        this, nullptr));
  return {};
}

void FreedesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                         const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<FreedesktopNotifications*>(data);
  const std::string_view name = signal;
  guint32 id = 0;
  if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::lock_guard lock(self->mutex_);
    if (const auto found = self->open_banners_.find(id); found != self->open_banners_.end()) {
      // A closed banner is not replaced: the next one with its tag is a new banner.
      if (!found->second.tag.empty()) self->tagged_.erase(found->second.tag);
      self->open_banners_.erase(found);
    }
    return;
  }
  if (name != "ActionInvoked" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  const char* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  platform::BannerAction report{.action = action};
  std::function<void(const platform::BannerAction&)> owner;
  {
    std::lock_guard lock(self->mutex_);
    const auto found = self->open_banners_.find(id);
    if (found == self->open_banners_.end()) return;  // another application's banner
    report.extra = found->second.extra;
    owner = found->second.on_action;
  }
  // Called without the lock: a handler may post another banner.
  if (owner) return owner(report);
  if (self->on_action_) self->on_action_(report);
}

}  // namespace tessary::gtk
