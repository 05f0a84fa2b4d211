#pragma once
// The application's menu bar as plain values: the core builds it whole (the standard items too),
// a backend renders it and reports activations by id. Items the backend carries out itself
// (About, Quit, the edit commands, the window commands) carry a role; the core's own items carry
// none.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

enum class MenuRole {
  None,
  About,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  FullScreen,
  Minimize,
  Maximize,
};

struct MenuItem {
  enum class Kind { Plain, Check, Separator, Submenu };

  Kind kind = Kind::Plain;
  std::string id;     // what a menu event carries; unique in the menu bar
  std::string label;  // shown as is: no mnemonics
  bool enabled = true;
  bool checked = false;     // check items only
  std::string accelerator;  // "CmdOrCtrl+Shift+C"; empty: none. CmdOrCtrl is Control on Linux.
  // Further keys that choose the item without being shown in the menu: "CmdOrCtrl+=" beside
  // "CmdOrCtrl+Plus", which a keyboard with "+" on the "=" key only types with Shift.
  std::vector<std::string> other_accelerators;
  MenuRole role = MenuRole::None;
  std::vector<MenuItem> items;  // submenus only

  static MenuItem plain(std::string id, std::string label, std::string accelerator = {});
  static MenuItem check(std::string id, std::string label, bool checked);
  static MenuItem separator();
  static MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> items);
  static MenuItem standard(MenuRole role, std::string id, std::string label,
                           std::string accelerator = {});

  bool is_submenu() const { return kind == Kind::Submenu; }
};

// The menu bar: its top-level items are the menus.
struct Menu {
  std::vector<MenuItem> items;
};

// Inserts `item` before position `index` of `items`; an index past the end fails.
Result<> insert_at(std::vector<MenuItem>& items, std::size_t index, MenuItem item);

// The item with this id anywhere in the tree (submenus searched depth first), or null.
MenuItem* find_item(std::vector<MenuItem>& items, const std::string& id);
const MenuItem* find_item(const std::vector<MenuItem>& items, const std::string& id);

// The plain or check item with this id (the ones whose label and state can change), or a
// failure naming the id.
Result<MenuItem*> find_choosable_item(std::vector<MenuItem>& items, const std::string& id);

// The menu service the window shell offers.
class Menus {
 public:
  virtual ~Menus() = default;

  // The menu bar the application shows: nothing before the menu builder ran.
  virtual std::optional<Menu> menu() = 0;
  // Sets a check item's mark. Fails when no check item has this id. Any thread.
  virtual Result<> set_checked(const std::string& id, bool checked) = 0;
  // Changes an item's label (the quick chat item names the key in force once it is known). Fails
  // when no plain or check item has this id. Any thread.
  virtual Result<> set_label(const std::string& id, const std::string& label) = 0;
  // Greys an item out or lets it be chosen again (its key too). Fails when no plain or check
  // item has this id. Any thread.
  virtual Result<> set_enabled(const std::string& id, bool enabled) = 0;
};

}  // namespace tessary::platform
