#pragma once
// A flat menu exported over com.canonical.dbusmenu, the menu protocol status-area hosts read: the
// host asks for the layout and reports clicks as events on item ids.
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/menu.h"
#include "platform/result.h"

namespace tessary::gtk {

class DBusMenu {
 public:
  // `on_click` gets the clicked item (UI thread).
  DBusMenu(std::vector<platform::MenuItem> items, std::function<void(const platform::MenuItem&)> on_click);
  ~DBusMenu();
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Exports the menu at `path` on `bus`; UI thread.
  platform::Result<> export_at(GDBusConnection* bus, const char* path);

 private:
  static void on_method(GDBusConnection*, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer self);
  static GVariant* on_property(GDBusConnection*, const char* sender, const char* path,
                               const char* interface, const char* name, GError** error, gpointer self);
  // The item with this dbusmenu id (its position plus one; 0 is the root), or null.
  const platform::MenuItem* item(int id) const;
  GVariant* properties(int id) const;
  GVariant* layout(int parent) const;

  std::vector<platform::MenuItem> items_;
  std::function<void(const platform::MenuItem&)> on_click_;
  GDBusConnection* bus_ = nullptr;  // held by the item that exports this menu
  unsigned registration_ = 0;
};

}  // namespace tessary::gtk
