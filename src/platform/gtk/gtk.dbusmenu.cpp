/*
 * Serves a flat list of menu items to other processes over D-Bus, as the com.canonical.dbusmenu
 * interface. export_at registers the object on a connection; from then on GDBus passes method
 * calls to on_method and property reads to on_property. Replies are built on demand from items_,
 * where id 0 is the root and id n is the item at index n - 1. Clicks arrive as Event or EventGroup
 * calls and end in on_click_. The destructor takes the registration back, because GDBus holds a
 * bare pointer to the object.
 */
#include "platform/gtk/gtk.dbusmenu.h"

#include <memory>

#include <gtk/gtk.h>

namespace tessary::gtk {
namespace {

// The layout never changes, so its revision stays the same.
constexpr guint32 kRevision = 1;

// GDBus checks the arguments of a call against this description before on_method sees it, so the
// code there reads them without checking their types. A change to a signature here needs the same
// change in the matching format string below.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Lets a unique_ptr drop its reference on the parsed description on each way out of export_at.
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { if (info) g_dbus_node_info_unref(info); }
};

}  // namespace

// Nothing is on the bus until export_at succeeds. An empty on_click is allowed: clicks are then
// acknowledged and go nowhere.
DBusMenu::DBusMenu(std::vector<platform::MenuItem> items, std::function<void(const platform::MenuItem&)> on_click)
    : items_(std::move(items)), on_click_(std::move(on_click)) {}

DBusMenu::~DBusMenu() {
  // Zero means that nothing was registered, in which case bus_ was not set by export_at either and
  // must not be used.
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
}

// Call it once per object, since registration_ has room for one id. The object's address goes to
// GDBus, so it must not move while registered. Calls are delivered on the main context that was
// the thread's default when this ran.
platform::Result<> DBusMenu::export_at(GDBusConnection* bus, const char* path) {
  GError* raw = nullptr;
  std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
  if (!node) {
    const std::string why = raw ? raw->message : "bad interface description";
    g_clear_error(&raw);
    return platform::fail(why);
  }
  // The null entry is the property setter: the properties in the description are all read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // The description holds a single interface, hence index 0. The registration takes its own
  // reference on it, so `node` may go at the end of this function.
  registration_ = g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, this, nullptr, &raw);
  if (registration_ == 0) {
    const std::string why = raw ? raw->message : "cannot export the menu";
    g_clear_error(&raw);
    return platform::fail(why);
  }
  // Set after the registration has succeeded, so bus_ and a nonzero registration_ go together.
  bus_ = bus;
  return {};
}

// Maps a D-Bus id to its item: with three items, ids 1, 2 and 3 give indexes 0, 1 and 2, while 0,
// -1 and 4 give null. The root is no item, so callers that accept id 0 test for it themselves. The
// pointer leads into items_ and is good as long as the menu lives.
const platform::MenuItem* DBusMenu::item(int id) const {
  if (id <= 0 || static_cast<std::size_t>(id) > items_.size()) return nullptr;
  return &items_[static_cast<std::size_t>(id) - 1];
}

// Returns a floating dictionary that the caller passes on or takes over. An id that names nothing
// gives an empty one, which GetProperty relies on to report an error.
GVariant* DBusMenu::properties(int id) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    // Tells the reader of the menu that the root has children to show.
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (const auto* entry = item(id)) {
    if (entry->kind == platform::MenuItem::Kind::Separator) {
      g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      // GVariant strings must be valid UTF-8, so the labels have to be.
      g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(entry->label.c_str()));
      g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
    }
    g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&builder);
}

// Builds the node for `parent` by calling itself once per item when asked for the root. The
// recursion ends one level down, as item ids start at 1 and an item's own list of children stays
// empty.
GVariant* DBusMenu::layout(int parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Flat: only the root has children.
  if (parent == 0)
    for (int id = 1; id <= static_cast<int>(items_.size()); ++id)
      g_variant_builder_add(&children, "v", layout(id));
  // "@a{sv}" takes the finished dictionary, while "av" takes the builder and closes it. Two items
  // give (0, {children-display}, [(1, {...}, []), (2, {...}, [])]), with each child wrapped in a
  // variant.
  return g_variant_new("(i@a{sv}av)", parent, properties(parent), &children);
}

// Answers a call by comparing method names. Replying gives up the invocation, so each branch
// replies once and returns at once; falling through to a later reply would use an invocation that
// is already spent.
void DBusMenu::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DBusMenu*>(data);
  const std::string name(method);
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    g_variant_get_child(parameters, 0, "i", &parent);
    g_variant_get_child(parameters, 1, "i", &depth);
    // The root is let through first, because item() returns null for 0.
    if (parent != 0 && !self->item(parent))
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", parent);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", kRevision, self->layout(parent)));
    return;
  }
  if (name == "GetGroupProperties") {
    g_autoptr(GVariant) ids = g_variant_get_child_value(parameters, 0);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    const gsize count = g_variant_n_children(ids);
    // No ids asks for every item.
    for (gsize index = 0; index < (count == 0 ? self->items_.size() : count); ++index) {
      // Used when no ids were sent: three items give ids 1, 2 and 3, without the root. Otherwise
      // the next line overwrites it with the id that was asked for.
      gint32 id = static_cast<gint32>(index) + 1;
      if (count != 0) g_variant_get_child(ids, index, "i", &id);
      // Unknown ids are left out of the reply, so one stale id does not fail the whole request.
      if (id == 0 || self->item(id)) g_variant_builder_add(&result, "(i@a{sv})", id, self->properties(id));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    return;
  }
  if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    // "&s" borrows the string from `parameters`, so it is not freed here.
    g_variant_get(parameters, "(i&s)", &id, &property);
    g_autoptr(GVariant) all = self->properties(id);
    g_autoptr(GVariant) value = g_variant_lookup_value(all, property, nullptr);
    // Covers an unknown id as well as an unknown name, since the dictionary of an unknown id is
    // empty.
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", property);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    return;
  }
  // Returns whether the id names an item, not whether anything ran. Events other than "clicked",
  // and clicks on items that are not Plain, count as handled and do nothing. The handler runs
  // before the reply is sent and gets a reference into items_.
  auto click = [self](gint32 id, const char* event) {
    const auto* entry = self->item(id);
    if (!entry) return false;
    if (std::string(event) == "clicked" && entry->kind == platform::MenuItem::Kind::Plain && self->on_click_)
      self->on_click_(*entry);
    return true;
  };
  if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get_child(parameters, 0, "i", &id);
    g_variant_get_child(parameters, 1, "&s", &event);
    if (!click(id, event))
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no item %d", id);
    // Event declares no results, so the reply is empty.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "EventGroup") {
    g_autoptr(GVariant) events = g_variant_get_child_value(parameters, 0);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    for (gsize index = 0; index < g_variant_n_children(events); ++index) {
      gint32 id = 0;
      const char* event = nullptr;
      // Declared inside the loop so that each event's payload is released before the next is read.
      // It goes unused, but the format has to cover the whole tuple.
      g_autoptr(GVariant) payload = nullptr;
      guint32 timestamp = 0;
      g_variant_get_child(events, index, "(i&svu)", &id, &event, &payload, &timestamp);
      // A bad id does not stop the rest: in a menu of three, clicks on 2, 9 and 1 run items 2 and
      // 1 and report 9.
      if (!click(id, event)) g_variant_builder_add(&errors, "i", id);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    return;
  }
  if (name == "AboutToShow") {
    // The layout is fixed, so there is nothing to fetch again before the menu opens.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  if (name == "AboutToShowGroup") {
    // Two empty lists: no item needs an update and no id is reported as wrong. An empty array has
    // no element to take its type from, so the type is given.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                     g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    return;
  }
  // GDBus itself turns away methods that the description lacks, so this answers for one declared
  // there without a branch above.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s", method);
}

// Returns a new value, or null with `error` set; GDBus needs the error to answer a read that gave
// no value.
GVariant* DBusMenu::on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GError** error, gpointer) {
  const std::string property(name);
  if (property == "Version") return g_variant_new_uint32(3);
  // The status area lays the menu out as the user's language runs (GTK's direction follows it).
  if (property == "TextDirection")
    return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
  if (property == "Status") return g_variant_new_string("normal");
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace tessary::gtk
