/*
 * Exports a status item and its menu on the session bus, then offers the item to whichever watcher
 * owns the well-known name. show builds the pixmaps, exports the menu and the item, and starts
 * watching that name last; from then on on_watcher and on_no_watcher start and stop the
 * registration, and retry_later repeats a failed one. Hosts read the item through on_property and
 * click it through on_method. update replaces state_ on the UI thread and signals what changed,
 * and mutex_ guards that state against property reads.
 */
#include "platform/gtk/gtk.status_icon.h"

#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gtk.resources.h"
#include "platform/gtk/gtk.ui_thread.h"
#include "support/log.h"

namespace tessary::gtk {
namespace {

// Serves both as the watcher's bus name and as the interface its method is called on.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// The paths watchers look at when they are given only a bus name.
constexpr const char* kItemPath = "/StatusNotifierItem";
// The menu is exported here and the Menu property answers with the same path, so the two cannot
// drift apart.
constexpr const char* kMenuPath = "/MenuBar";

// GDBus checks calls against this description before a handler sees them, so a property or method
// left out here never reaches on_property or on_method. A property's answer must also have the
// type given here.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

log::Logger& logger() { return log::get(log::Target::Root); }

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { if (info) g_dbus_node_info_unref(info); }
};

// The icon at `size` pixels square as the protocol wants it: ARGB32, network byte order.
g_bytes_ptr argb_pixmap(GdkPixbuf* source, int size) {
  if (!source) return {};
  g_object_ptr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_BILINEAR));
  // The loop below reads four bytes a pixel, so a picture without an alpha channel gives an empty
  // result instead of a misread one.
  if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4) return {};
  const int stride = gdk_pixbuf_get_rowstride(scaled.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(scaled.get());
  const auto bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
  // Allocated with g_malloc because the GBytes made at the end takes the buffer over and releases
  // it with g_free.
  auto* argb = static_cast<guchar*>(g_malloc(bytes));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Source rows may be padded, so they are stepped by the stride, while the output is packed:
      // at size 32, pixel x=1, y=2 lands at byte (2*32+1)*4 = 260.
      const guchar* rgba = pixels + y * stride + x * 4;
      guchar* out = argb + (static_cast<std::size_t>(y) * size + x) * 4;
      // Alpha moves to the front: the bytes 10 20 30 FF become FF 10 20 30. Writing byte by byte
      // gives network order on any machine.
      out[0] = rgba[3];
      out[1] = rgba[0];
      out[2] = rgba[1];
      out[3] = rgba[2];
    }
  return g_bytes_ptr(g_bytes_new_take(argb, bytes));
}

// The category as the StatusNotifierItem protocol names it.
const char* category_name(platform::StatusIconCategory category) {
  switch (category) {
    case platform::StatusIconCategory::ApplicationStatus: return "ApplicationStatus";
    case platform::StatusIconCategory::Communications: return "Communications";
    case platform::StatusIconCategory::SystemServices: return "SystemServices";
    case platform::StatusIconCategory::Hardware: return "Hardware";
  }
  return "ApplicationStatus";
}

// Builds one (width, height, data) entry. The byte array shares the GBytes instead of copying it,
// so the 32 and 64 pixel pictures are converted once and reused for each property read.
GVariant* pixmap_entry(GBytes* bytes, int size) {
  return g_variant_new("(ii@ay)", size, size,
                       g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
}

}  // namespace

// The attention name is built from the member, as the parameter has been moved from by then. That
// relies on icon_name_ being declared before attention_icon_name_, since members are initialized
// in declaration order.
SniStatusIcon::SniStatusIcon(std::string id, std::string icon_name, std::function<void(platform::MenuRole)> run_role)
    : id_(std::move(id)),
      icon_name_(std::move(icon_name)),
      attention_icon_name_(icon_name_ + "-attention"),
      run_role_(std::move(run_role)) {}

// The pending call, the timer, the name watch and the exported object all hold a bare `this`, so
// each is ended here. An id of 0 means that step was never reached.
SniStatusIcon::~SniStatusIcon() {
  stop_registering();
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

platform::Result<> SniStatusIcon::show(platform::StatusIconSpec spec) {
  if (shown_) return platform::fail("the status icon is already shown");
  GError* raw = nullptr;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr error(raw);
  if (!bus_) {
    // A session without a bus has no status area either.
    logger().info("no session bus: the status icon is not shown");
    // Reported as success, but shown_ stays false, so later updates are stored without a signal
    // being sent on the missing connection.
    return {};
  }
  // An icon that cannot be loaded does not stop the item: its pixmaps stay empty and hosts are
  // left with the icon's name.
  if (g_object_ptr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource(kIconResource, nullptr)}) {
    pixmap_32_ = argb_pixmap(icon.get(), 32);
    pixmap_64_ = argb_pixmap(icon.get(), 64);
  }
  if (g_object_ptr<GdkPixbuf> icon{gdk_pixbuf_new_from_resource(kAttentionIconResource, nullptr)}) {
    attention_32_ = argb_pixmap(icon.get(), 32);
    attention_64_ = argb_pixmap(icon.get(), 64);
  }
  {
    std::lock_guard lock(mutex_);
    state_ = spec.state;
  }
  category_ = spec.category;
  on_activate_ = spec.on_activate;
  // An entry with a role goes to run_role_ and never to on_activate_, even when no role handler is
  // set; other entries are passed on by their id.
  menu_ = std::make_unique<DBusMenu>(std::move(spec.menu), [this](const platform::MenuItem& item) {
    if (item.role != platform::MenuRole::None) {
      if (run_role_) run_role_(item.role);
    } else if (on_activate_)
      on_activate_(item.id);
  });
  // The menu goes out before the item, so a host that reads the Menu property finds something at
  // that path.
  if (auto exported = menu_->export_at(bus_.get(), kMenuPath); !exported) return exported;

  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
  // GLib wants `raw` to be null when a call starts. It can be reused here because each failure
  // returns before the next call.
  error.reset(raw);
  if (!node) return platform::fail(error ? error->message : "bad interface description");
  // The empty third slot is the property setter: the properties above are all read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, node->interfaces[0], &vtable,
                                                    this, nullptr, &raw);
  error.reset(raw);
  if (registration_ == 0) return platform::fail(error ? error->message : "cannot export the status item");

  // Registers now if a watcher runs, and again whenever one (re)starts, as a panel restart does.
  watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher,
                                          on_no_watcher, this, nullptr);
  // Set only once everything is exported, and it is what lets apply send signals. The watch
  // callbacks come from the main loop, so they do not run before this line.
  shown_ = true;
  return {};
}

// May be called from any thread, as the change is queued for the UI thread. Success means no more
// than that: the signals go out later.
platform::Result<> SniStatusIcon::update(platform::StatusIconState state) {
  post_to_ui([this, state = std::move(state)] { apply(state); });
  return {};
}

// The new state is stored before any signal goes out, because NewTitle and NewToolTip carry no
// value and hosts answer them by reading the property again. If only attention turns on, NewStatus
// with NeedsAttention is the one signal sent. The lock is released before emitting.
void SniStatusIcon::apply(const platform::StatusIconState& state) {
  platform::StatusIconState before;
  {
    std::lock_guard lock(mutex_);
    before = state_;
    state_ = state;
  }
  if (!shown_ || before == state) return;
  if (before.title != state.title) emit("NewTitle", nullptr);
  if (before.tooltip != state.tooltip) emit("NewToolTip", nullptr);
  if (before.attention != state.attention)
    emit("NewStatus", g_variant_new("(s)", state.attention ? "NeedsAttention" : "Active"));
}

// The null destination makes it a broadcast to whoever listens. It needs bus_ to be set, which
// apply ensures by checking shown_.
void SniStatusIcon::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kInterface, signal, parameters, nullptr);
}

void SniStatusIcon::on_watcher(GDBusConnection*, const char*, const char*, gpointer data) {
  auto* self = static_cast<SniStatusIcon*>(data);
  self->watcher_present_.store(true);
  // A new watcher (a status area started or restarted): asked afresh, with a fresh budget.
  self->stop_registering();
  self->failed_attempts_ = 0;
  self->register_with_watcher();
}

void SniStatusIcon::on_no_watcher(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<SniStatusIcon*>(data);
  self->watcher_present_.store(false);
  self->stop_registering();
  // Logged once in the icon's life, however often a watcher comes and goes.
  if (self->told_absent_) return;
  self->told_absent_ = true;
  logger().info("no status area on the session bus: the status icon is not shown");
}

// Can be called at any time, also with nothing pending. The reply holds its own reference to the
// cancellable, so it can still see the cancellation after the member is reset.
void SniStatusIcon::stop_registering() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
}

void SniStatusIcon::register_with_watcher() {
  // What the reply needs: the call is cancelled (on the UI thread, where the reply also runs)
  // before the icon goes away, so `self` is only touched while the cancellable is not.
  struct Call {
    SniStatusIcon* self;
    g_object_ptr<GCancellable> cancellable;
  };
  // A cancelled cancellable stays cancelled, so each attempt gets a new one. The earlier call must
  // be over by now: on_watcher stops it first, and the retry timer is only set once a reply has
  // come.
  cancellable_.reset(g_cancellable_new());
  // Owned by the reply, which GDBus always delivers (cancelled or not).
  Call* pending = std::make_unique<Call>(Call{this, ref(cancellable_.get())}).release();
  // Watchers take the caller's bus name and look for the item at /StatusNotifierItem.
  g_dbus_connection_call(
      bus_.get(), kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
      g_variant_new("(s)", g_dbus_connection_get_unique_name(bus_.get())), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the Call back, so it is freed on each way out, the cancelled one included.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* raw = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        g_error_ptr error(raw);
        // Looks at the cancellable, not the error, so an answer that had already arrived when the
        // call was cancelled is dropped too.
        if (g_cancellable_is_cancelled(call->cancellable.get())) return;
        if (reply) {
          logger().info("status icon registered with the status area");
          return;
        }
        logger().warn("could not register the status icon: {}", error ? error->message : "no answer");
        call->self->retry_later();
      },
      pending);
}

// The first request and five retries make six failures at most: the sixth finds the count at 5,
// logs 6 and sets no timer.
void SniStatusIcon::retry_later() {
  // 1, 2, 4, 8 and 16 s: a status area that is still starting has answered by then; one that
  // keeps refusing is not asked for ever. A watcher that starts anew resets the count.
  constexpr unsigned kAttempts = 5;
  if (failed_attempts_ >= kAttempts) {
    logger().warn("the status area refused the status icon {} times: not asking again", failed_attempts_ + 1);
    return;
  }
  // The shift uses the count before it is raised: the first failure waits 1 << 0 = 1 s, the fifth
  // 1 << 4 = 16 s.
  const unsigned delay = 1U << failed_attempts_++;
  retry_source_ = g_timeout_add_seconds(delay, +[](gpointer data) -> gboolean {
    auto* self = static_cast<SniStatusIcon*>(data);
    // The timer ends with this run, so its id is cleared first; otherwise stop_registering would
    // try to remove a source that no longer exists.
    self->retry_source_ = 0;
    self->register_with_watcher();
    return G_SOURCE_REMOVE;
  }, this);
}

// A missing size is left out. With both missing the result is an empty array, which is still valid
// because the builder was given the full type. The sizes here must match those show scales to.
GVariant* SniStatusIcon::pixmaps(const g_bytes_ptr& small, const g_bytes_ptr& large) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (small) g_variant_builder_add_value(&builder, pixmap_entry(small.get(), 32));
  if (large) g_variant_builder_add_value(&builder, pixmap_entry(large.get(), 64));
  return g_variant_builder_end(&builder);
}

// Reads state_ without locking: on_property already holds mutex_, and locking it a second time on
// the same thread would deadlock.
GVariant* SniStatusIcon::tooltip() const {
  // The line goes in the heading, which every host shows; the text under it stays empty, so the
  // count is said once.
  return g_variant_new("(s@a(iiay)ss)", icon_name_.c_str(), pixmaps(pixmap_32_, pixmap_64_),
                       state_.tooltip.c_str(), "");
}

void SniStatusIcon::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                              GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SniStatusIcon*>(data);
  // A primary click brings the window; the menu is the dbusmenu, which hosts show themselves.
  if (std::string(method) == "Activate" && self->on_activate_) self->on_activate_("");
  // Each call is answered exactly once, also those that do nothing here, so the host is not left
  // waiting for a reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* SniStatusIcon::on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError** error, gpointer data) {
  auto* self = static_cast<SniStatusIcon*>(data);
  const std::string property(name);
  // Held until the answer is built, so the strings cannot change while they are copied into it.
  std::lock_guard lock(self->mutex_);
  if (property == "Category") return g_variant_new_string(category_name(self->category_));
  if (property == "Id") return g_variant_new_string(self->id_.c_str());
  if (property == "Title") return g_variant_new_string(self->state_.title.c_str());
  if (property == "Status") return g_variant_new_string(self->state_.attention ? "NeedsAttention" : "Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string(self->icon_name_.c_str());
  if (property == "IconPixmap") return pixmaps(self->pixmap_32_, self->pixmap_64_);
  // Hosts show these in place of the icon while the status is NeedsAttention.
  if (property == "AttentionIconName") return g_variant_new_string(self->attention_icon_name_.c_str());
  if (property == "AttentionIconPixmap") return pixmaps(self->attention_32_, self->attention_64_);
  if (property == "IconThemePath" || property == "OverlayIconName" || property == "AttentionMovieName")
    return g_variant_new_string("");
  // An empty array has no element to take its type from, so the type is spelled out.
  if (property == "OverlayIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  if (property == "ToolTip") return self->tooltip();
  // Tells hosts that the item is more than a menu, so a primary click can reach Activate.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace tessary::gtk
