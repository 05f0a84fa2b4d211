/*
 * Builds menu items as values and finds them again by id. The factories leave the fields they
 * don't set at their defaults, so each new item starts enabled. Lookups return pointers into the
 * caller's vectors, which a later insertion there can invalidate.
 */
#include "platform/menu.h"

#include <utility>

namespace tessary::platform {

MenuItem MenuItem::plain(std::string id, std::string label, std::string accelerator) {
  return {.kind = Kind::Plain, .id = std::move(id), .label = std::move(label),
          .accelerator = std::move(accelerator)};
}

MenuItem MenuItem::check(std::string id, std::string label, bool checked) {
  return {.kind = Kind::Check, .id = std::move(id), .label = std::move(label), .checked = checked};
}

MenuItem MenuItem::separator() { return {.kind = Kind::Separator}; }

MenuItem MenuItem::submenu(std::string id, std::string label, std::vector<MenuItem> items) {
  return {.kind = Kind::Submenu, .id = std::move(id), .label = std::move(label), .items = std::move(items)};
}

MenuItem MenuItem::standard(MenuRole role, std::string id, std::string label, std::string accelerator) {
  return {.kind = Kind::Plain, .id = std::move(id), .label = std::move(label),
          .accelerator = std::move(accelerator), .role = role};
}

Result<> insert_at(std::vector<MenuItem>& items, std::size_t index, MenuItem item) {
  // An index equal to the size appends: with 3 items, 3 is accepted and 4 fails.
  if (index > items.size())
    return fail("cannot insert at " + std::to_string(index) + " into a menu of " +
                std::to_string(items.size()) + " items");
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return {};
}

const MenuItem* find_item(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    // Separators are built without an id, so an empty id would otherwise match one.
    if (item.kind != MenuItem::Kind::Separator && item.id == id) return &item;
    if (item.is_submenu())
      if (const MenuItem* found = find_item(item.items, id)) return found;
  }
  return nullptr;
}

MenuItem* find_item(std::vector<MenuItem>& items, const std::string& id) {
  // as_const picks the const overload; without it this would call itself endlessly. Casting back
  // is sound because the caller's items are not const.
  return const_cast<MenuItem*>(find_item(std::as_const(items), id));
}

Result<MenuItem*> find_choosable_item(std::vector<MenuItem>& items, const std::string& id) {
  MenuItem* item = find_item(items, id);
  // Separators need no test here, as find_item skips them.
  if (!item || item->is_submenu()) return fail("no item " + id);
  return item;
}

}  // namespace tessary::platform
