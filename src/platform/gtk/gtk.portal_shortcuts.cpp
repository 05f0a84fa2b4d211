/*
 * Binds one global shortcut through a chain of asynchronous D-Bus steps: ask for the interface's
 * version, create a session, bind the shortcut in it, then report the trigger's text. Each step
 * starts the next from its callback, and a failure along the way goes to finish, which hands the
 * outcome to the caller. CreateSession and BindShortcuts share one helper and one response slot,
 * so they must run one after the other. Once bound, the remaining subscriptions report presses,
 * releases and changed triggers. Callbacks carry a plain pointer to the object, so destruction has
 * to cancel the calls and unsubscribe.
 */
#include "platform/gtk/gtk.portal_shortcuts.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace tessary::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Long enough for the portal to be started on demand; the binds themselves wait for the user.
constexpr int kVersionTimeoutMs = 10000;

// The caller's part of a request's object path: its unique name without the ":" and with "_"
// for ".".
std::string sender_part(GDBusConnection* bus) {
  std::string name = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  std::ranges::replace(name, '.', '_');
  return name;
}

// Must match the path the portal derives itself, or the Response goes unheard. A connection named
// ":1.42" with token "tessary_bind" gives
// "/org/freedesktop/portal/desktop/request/1_42/tessary_bind".
std::string request_path(GDBusConnection* bus, const std::string& token) {
  return std::string(kPortalPath) + "/request/" + sender_part(bus) + "/" + token;
}

// Called for nonzero codes only, since 0 means success. Codes other than 1 share the second text.
std::string response_text(guint32 response) {
  return response == 1 ? "the user cancelled it" : "the desktop ended the request";
}

}  // namespace

PortalShortcuts::PortalShortcuts(Callback on_shortcut) : on_shortcut_(std::move(on_shortcut)) {}

// A cancelled call still completes later, with G_IO_ERROR_CANCELLED, and its callback returns on
// that error without touching the object. If the bus was never reached there are no subscriptions,
// so the null connection is not used.
PortalShortcuts::~PortalShortcuts() {
  g_cancellable_cancel(cancellable_.get());
  drop_request_subscription();
  for (guint id : signal_subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
}

void PortalShortcuts::bind(platform::PortalShortcut shortcut, Done done) {
  // finish leaves a do-nothing handler in done_, not an empty one, so a bind after the first has
  // ended is refused as well.
  if (done_) return done(platform::fail("the portal's shortcut is already being bound"));
  shortcut_ = std::move(shortcut);
  done_ = std::move(done);
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable_.get(), &raw));
  g_error_ptr error(raw);
  if (!bus_) return finish(platform::fail(platform::ErrorKind::Unavailable, std::string("no session bus: ") + error->message));
  // Only a portal that offers the interface answers its version; on a desktop without it the
  // portal (or the bus) says so at once.
  g_dbus_connection_call(
      bus_.get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kVersionTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* failure = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        // Tested before self is used, because the destructor is what cancels and self then
        // dangles.
        if (failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(failure);
          return;  // the object is gone
        }
        // on_version takes over both pointers and frees whichever is set.
        static_cast<PortalShortcuts*>(self)->on_version(answer, failure);
      },
      this);
}

void PortalShortcuts::on_version(GVariant* answer, GError* raw) {
  g_error_ptr error(raw);
  // The version number is not read: getting a reply at all shows that the interface is there.
  if (answer) g_variant_unref(answer);
  if (error) {
    // Removes the "GDBus.Error:" prefix and error name, leaving text fit for a message.
    g_dbus_error_strip_remote_error(error.get());
    return finish(platform::fail(platform::ErrorKind::Unavailable,
                                 std::string("the desktop offers no GlobalShortcuts portal: ") + error->message));
  }
  // Subscribed before the session exists: the filter below only lets its own signals through.
  for (const char* signal : {"Activated", "Deactivated"}) {
    // The session's handle is not known yet, so the subscription cannot be narrowed to it;
    // on_signal compares the handle for each signal instead.
    signal_subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_.get(), kPortal, kInterface, signal, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* parameters,
           gpointer self) { static_cast<PortalShortcuts*>(self)->on_signal(name, parameters); },
        this, nullptr));
  }
  // The user may bind the key anew in the desktop's settings at any time.
  signal_subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kInterface, "ShortcutsChanged", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer self) {
        static_cast<PortalShortcuts*>(self)->on_changed(parameters);
      },
      this, nullptr));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string token = "tessary_session";
  // Has to be the same token that call_with_request gets, since the request's path is built from
  // it.
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("tessary"));
  // Building the tuple consumes the options builder, and the call takes the floating variant, so
  // neither needs freeing here.
  call_with_request("CreateSession", g_variant_new("(a{sv})", &options), token, &PortalShortcuts::on_session);
}

void PortalShortcuts::call_with_request(const char* method, GVariant* parameters, const std::string& token,
                                        OnResponse on_response) {
  drop_request_subscription();
  on_response_ = on_response;
  request_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kRequest, "Response", request_path(bus_.get(), token).c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* signal, gpointer data) {
        auto* self = static_cast<PortalShortcuts*>(data);
        // A Response of an unexpected type keeps this 2 and null results, so the handler treats it
        // as a request the desktop ended.
        guint32 response = 2;
        GVariant* results = nullptr;
        if (g_variant_is_of_type(signal, G_VARIANT_TYPE("(ua{sv})"))) g_variant_get(signal, "(u@a{sv})", &response, &results);
        // The order matters. Dropping the subscription clears on_response_, so the handler is
        // copied first; and the handler may start the next request in the same slot, so dropping
        // after it ran would remove the new subscription.
        const OnResponse handler = self->on_response_;
        self->drop_request_subscription();
        if (handler) (self->*handler)(response, results);
        if (results) g_variant_unref(results);
      },
      this, nullptr);
  // The direct reply carries just the request's object path. The wait for the user ends with the
  // Response signal, so the call's timeout does not limit it.
  g_dbus_connection_call(
      bus_.get(), kPortal, kPortalPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      -1, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* failure = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        g_error_ptr error(failure);
        if (answer) g_variant_unref(answer);
        if (!error) return;  // the answer comes as the request's Response
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the object is gone
        auto* self = static_cast<PortalShortcuts*>(data);
        // A refused call gets no Response, so nothing else would clear the slot.
        self->drop_request_subscription();
        g_dbus_error_strip_remote_error(error.get());
        self->finish(platform::fail(std::string("the portal refused the call: ") + error->message));
      },
      this);
}

void PortalShortcuts::on_session(guint32 response, GVariant* results) {
  if (response != 0) return finish(platform::fail(platform::ErrorKind::Refused, "no session: " + response_text(response)));
  const char* handle = nullptr;
  // Typed "s" by the portal's own documentation, an object path in some versions.
  if (!results || !(g_variant_lookup(results, "session_handle", "&s", &handle) ||
                    g_variant_lookup(results, "session_handle", "&o", &handle)))
    return finish(platform::fail("the portal made a session without naming it"));
  // The handle points into results, which is released after this method returns, so it is copied.
  // Setting it also opens the check in on_signal, which ignores signals while the session is
  // empty.
  session_ = handle;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut_.description.c_str()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(shortcut_.preferred_trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  // Adding the entry consumes the properties builder; the list holds this one shortcut.
  g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_.id.c_str(), &properties);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  const std::string token = "tessary_bind";
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  call_with_request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
                    token, &PortalShortcuts::on_bound);
}

// The trigger description of our shortcut in a list of bound shortcuts ("a(sa{sv})"); nothing
// when the list does not name it.
std::optional<std::string> PortalShortcuts::trigger_in(GVariant* bound) const {
  std::optional<std::string> trigger;
  GVariantIter iter;
  g_variant_iter_init(&iter, bound);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  // The id is borrowed from the list, but "@" yields a new reference to the properties, which each
  // pass must release. Leaving the loop early would leak it.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    if (!trigger && shortcut_.id == id) {
      const char* description = nullptr;
      // A listed shortcut without a description gives an empty string, which callers must keep
      // apart from nothing: the first is bound, the second is not.
      trigger = g_variant_lookup(properties, "trigger_description", "&s", &description) ? description : "";
    }
    g_variant_unref(properties);
  }
  return trigger;
}

void PortalShortcuts::on_bound(guint32 response, GVariant* results) {
  if (response != 0) return finish(platform::fail(platform::ErrorKind::Refused, response_text(response)));
  // Null when the key is absent or has another type; otherwise a new reference, released once the
  // trigger's text has been copied out.
  GVariant* bound = results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
  if (!bound) return finish(platform::fail(platform::ErrorKind::Refused, "the desktop bound no key for it"));
  const auto trigger = trigger_in(bound);
  g_variant_unref(bound);
  // Success of the request alone is not enough: the desktop may answer 0 with a list that leaves
  // this shortcut out.
  if (!trigger) return finish(platform::fail(platform::ErrorKind::Refused, "the desktop bound no key for it"));
  // Lets on_changed through from now on. The first trigger reaches the caller through done, later
  // ones through shortcut_.changed.
  bound_ = true;
  finish(*trigger);
}

void PortalShortcuts::on_changed(GVariant* parameters) {
  // g_variant_get requires a matching type, so a signal of another shape is dropped before it is
  // unpacked.
  if (!bound_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
  const char* session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
  // A change in another session, or a list without this shortcut, yields nothing, and the trigger
  // reported last stands.
  const auto trigger = session_ == session ? trigger_in(shortcuts) : std::nullopt;
  g_variant_unref(shortcuts);
  if (trigger && shortcut_.changed) shortcut_.changed(*trigger);
}

void PortalShortcuts::on_signal(const char* signal, GVariant* parameters) {
  if (session_.empty() || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const char* session = nullptr;
  const char* id = nullptr;
  // The null pointers skip the timestamp and the options. Both strings are borrowed from
  // parameters and valid only during this call.
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  if (session_ != session || shortcut_.id != id || !on_shortcut_) return;
  // Only Activated and Deactivated are subscribed to this method, so whatever is not the first is
  // a release.
  on_shortcut_(id, std::string_view(signal) == "Activated" ? platform::ShortcutState::Pressed
                                                          : platform::ShortcutState::Released);
}

// Ends the bind, whether it succeeded or failed at some step. The list is still empty when the
// failure came before on_version subscribed.
void PortalShortcuts::finish(platform::Result<std::string> outcome) {
  // Left subscribed only when bound: a session that bound nothing must not reach the panel.
  if (!outcome) {
    for (guint id : signal_subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    signal_subscriptions_.clear();
  }
  // The handler is moved out before it runs, so a repeated finish meets the do-nothing one and the
  // caller hears a single outcome.
  if (auto done = std::exchange(done_, [](platform::Result<std::string>) {})) done(std::move(outcome));
}

// Harmless to repeat: the id is zeroed as it is taken, so the same subscription is not removed
// twice.
void PortalShortcuts::drop_request_subscription() {
  if (request_subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(request_subscription_, 0));
  on_response_ = nullptr;
}

}  // namespace tessary::gtk
