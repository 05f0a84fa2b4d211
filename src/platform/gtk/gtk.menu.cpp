/*
 * Builds a GMenu model and one application action per choosable item from a platform menu, and
 * keeps a plain copy of that menu in installed_. install() makes all of it, and show_menu_bar()
 * then gives the model to GTK. The setters change the copy under mutex_ first, then the action or
 * the menu entry on the UI thread. A chosen item comes back through its action's "activate" signal
 * and either runs a built-in role or goes by id to the on_menu_event hook.
 */
#include "platform/gtk/gtk.menu.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk.accelerator.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.shell.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

using platform::MenuItem;
using platform::MenuRole;

// Handed to each action's signal: the menus and the item it stands for.
struct ActionContext {
  GtkMenus* menus;
  std::string id;
  MenuRole role;
  std::function<void(MenuRole)> run_role;
  std::function<void(const std::string&)> dispatch;
};

}  // namespace

GtkMenus::GtkMenus(GtkApplication* application, GtkShell& shell, Hooks hooks)
    : application_(application), shell_(shell), hooks_(std::move(hooks)) {}

std::optional<platform::Menu> GtkMenus::menu() {
  // The caller gets a copy made under the lock, so it can read the menu while a setter changes
  // installed_.
  std::lock_guard lock(mutex_);
  return installed_;
}

platform::Result<> GtkMenus::set_checked(const std::string& id, bool checked) {
  {
    // The lock covers only the copy and is let go before the hop to the UI thread. Held across it,
    // the lock would deadlock with a UI thread waiting for the same mutex in menu() or install().
    std::lock_guard lock(mutex_);
    if (!installed_) return platform::fail("no menu bar");
    MenuItem* item = platform::find_item(installed_->items, id);
    if (!item || item->kind != MenuItem::Kind::Check) return platform::fail("no check item " + id);
    item->checked = checked;
  }
  return run_on_ui([&]() -> platform::Result<> {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application_), id.c_str());
    if (!action) return platform::fail("no action " + id);
    // Sets the state directly and emits no "activate", so a mark changed from code does not come
    // back as a menu event.
    g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(checked));
    return {};
  });
}

platform::Result<> GtkMenus::set_label(const std::string& id, const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    if (!installed_) return platform::fail("no menu bar");
    auto item = platform::find_choosable_item(installed_->items, id);
    if (!item) return std::unexpected(item.error());
    (*item)->label = label;
  }
  return run_on_ui([&]() -> platform::Result<> {
    auto place = places_.find(id);
    if (place == places_.end()) return platform::fail("no item " + id);
    auto [menu, index] = place->second;
    // The same item (action, key) under the new label, in the same place.
    g_object_ptr<GMenuItem> entry(g_menu_item_new_from_model(G_MENU_MODEL(menu), index));
    g_menu_item_set_label(entry.get(), label.c_str());
    // A GMenu copies an item's attributes when it is inserted, so relabelling `entry` alone would
    // show nothing. Putting it back at the same index keeps the places_ of this item and of those
    // after it right.
    g_menu_remove(menu, index);
    g_menu_insert_item(menu, index, entry.get());
    return {};
  });
}

platform::Result<> GtkMenus::set_enabled(const std::string& id, bool enabled) {
  {
    std::lock_guard lock(mutex_);
    if (!installed_) return platform::fail("no menu bar");
    auto item = platform::find_choosable_item(installed_->items, id);
    if (!item) return std::unexpected(item.error());
    (*item)->enabled = enabled;
  }
  return run_on_ui([&]() -> platform::Result<> {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application_), id.c_str());
    if (!action) return platform::fail("no action " + id);
    // Unlike the label, the enabled state belongs to the action, so the menu model is left alone.
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
    return {};
  });
}

platform::Result<> GtkMenus::install(platform::Menu menu) {
  g_object_ptr<GMenu> model(g_menu_new());
  accels_.clear();
  places_.clear();
  if (auto added = add_items(model.get(), menu.items); !added) return added;
  apply_accels();
  model_ = model.get();
  // The application owns the model from here on and model_ only borrows it. The model in turn
  // holds its sections and submenus, which keeps the raw GMenu pointers in places_ valid.
  g_object_set_data_full(G_OBJECT(application_), "tessary-menu-bar", model.release(), g_object_unref);
  std::lock_guard lock(mutex_);
  // The copy is set last: on a first install the setters answer "no menu bar" until the actions
  // and places they need exist.
  installed_ = std::move(menu);
  return {};
}

void GtkMenus::show_menu_bar() {
  if (model_) gtk_application_set_menubar(application_, G_MENU_MODEL(model_));
  // After the menu bar: GTK gives every action in it the one key it shows, and nothing more.
  apply_accels();
}

void GtkMenus::apply_accels() {
  for (const auto& [detailed, accels] : accels_) {
    std::vector<const char*> raw;
    for (const auto& accel : accels) raw.push_back(accel.c_str());
    // GTK reads the keys up to this null. The call replaces the action's earlier keys, so applying
    // the same list twice, as install() and show_menu_bar() do, is harmless.
    raw.push_back(nullptr);
    gtk_application_set_accels_for_action(application_, detailed.c_str(), raw.data());
  }
}

platform::Result<> GtkMenus::add_items(GMenu* into, const std::vector<MenuItem>& items) {
  // Separators split a menu into sections, as GMenu draws them.
  g_object_ptr<GMenu> section(g_menu_new());
  auto close_section = [&] {
    // Empty sections are dropped, so a separator at the start or end, or two in a row, adds
    // nothing to the menu.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(into, nullptr, G_MENU_MODEL(section.get()));
    section.reset(g_menu_new());
  };
  const bool sectioned = std::ranges::any_of(items, [](const MenuItem& i) { return i.kind == MenuItem::Kind::Separator; });
  // Without a separator the items go straight into the menu. With one, A, separator, B becomes two
  // sections holding A and B.
  GMenu* target = sectioned ? section.get() : into;
  for (const auto& item : items) {
    if (item.kind == MenuItem::Kind::Separator) {
      close_section();
      // close_section() has replaced the section, so the target must be read again or later items
      // would go into the closed one.
      target = section.get();
      continue;
    }
    if (item.is_submenu()) {
      g_object_ptr<GMenu> sub(g_menu_new());
      // Submenus recurse with the same accels_ and places_, so items at any depth can be found by
      // id.
      if (auto added = add_items(sub.get(), item.items); !added) return added;
      g_menu_append_submenu(target, item.label.c_str(), G_MENU_MODEL(sub.get()));
      continue;
    }
    if (auto added = add_action(item); !added) return added;
    const std::string detailed = "app." + item.id;
    g_object_ptr<GMenuItem> entry(g_menu_item_new(item.label.c_str(), detailed.c_str()));
    if (!item.accelerator.empty()) {
      // The menu shows the first key; every one of them chooses the item.
      std::vector<std::string> keys{item.accelerator};
      keys.insert(keys.end(), item.other_accelerators.begin(), item.other_accelerators.end());
      std::vector<std::string> accels;
      for (const auto& key : keys) {
        auto accel = gtk_accelerator(key);
        if (!accel) return std::unexpected(accel.error());
        accels.push_back(std::move(*accel));
      }
      g_menu_item_set_attribute(entry.get(), "accel", "s", accels.front().c_str());
      // Only recorded here; apply_accels() binds the keys later. The attribute above is just what
      // the menu displays.
      accels_.emplace_back(detailed, std::move(accels));
    }
    // Taken before the append, the count is the index the item is about to get. It counts within
    // the section: in A, separator, B, item B is at index 0 of the second section.
    places_[item.id] = {target, g_menu_model_get_n_items(G_MENU_MODEL(target))};
    g_menu_append_item(target, entry.get());
  }
  // No separator follows the last section, so it has to be closed here or its items would be
  // missing.
  if (sectioned) close_section();
  return {};
}

platform::Result<> GtkMenus::add_action(const MenuItem& item) {
  if (!g_action_name_is_valid(item.id.c_str())) return platform::fail("invalid menu item id " + item.id);
  // Adding an action under a name already in use replaces the old one, so without this check two
  // items with one id would both trigger the later action.
  if (g_action_map_lookup_action(G_ACTION_MAP(application_), item.id.c_str()))
    return platform::fail("two menu items have the id " + item.id);
  // The boolean state is what makes the menu show a check mark; a plain action has none.
  g_object_ptr<GSimpleAction> action(
      item.kind == MenuItem::Kind::Check
          ? g_simple_action_new_stateful(item.id.c_str(), nullptr, g_variant_new_boolean(item.checked))
          : g_simple_action_new(item.id.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), item.enabled);
  // The signal connection takes ownership of the context and deletes it when the connection goes.
  // The callbacks capture `this`, so this object must still exist whenever an action fires.
  auto context = std::make_unique<ActionContext>(ActionContext{
      this, item.id, item.role, [this](MenuRole role) { run_role(role); },
      [this](const std::string& id) {
        if (hooks_.on_menu_event) hooks_.on_menu_event(id);
      }});
  // Connecting "activate" keeps GLib from flipping a check item's state itself: the mark shows
  // what the shell sets, never a guess.
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
    auto* c = static_cast<ActionContext*>(data);
    // A role takes precedence: an item that has one does not reach on_menu_event.
    if (c->role != MenuRole::None) c->run_role(c->role);
    else c->dispatch(c->id);
  }), context.release(), [](gpointer data, GClosure*) { std::unique_ptr<ActionContext>(static_cast<ActionContext*>(data)); },
                        GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action.get()));
  return {};
}

void GtkMenus::run_role(MenuRole role) {
  using R = MenuRole;
  // About and Quit come before the window check because they work with no window open; the other
  // roles need an active one.
  if (role == R::About) return show_about();
  if (role == R::Quit) return g_application_quit(G_APPLICATION(application_));
  GtkWindow* active = gtk_application_get_active_window(application_);
  if (!active) return;
  switch (role) {
    case R::CloseWindow: return gtk_window_close(active);
    case R::Minimize: return gtk_window_iconify(active);
    case R::Maximize:
      return gtk_window_is_maximized(active) ? gtk_window_unmaximize(active) : gtk_window_maximize(active);
    case R::FullScreen: {
      // The state is read from the GdkWindow. A window not yet realized has none and counts as not
      // full screen.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(active));
      const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      return full ? gtk_window_unfullscreen(active) : gtk_window_fullscreen(active);
    }
    // Editing roles fall through to the table below. A role found in neither place does nothing,
    // and neither does an editing role when the active window has no web view.
    default: break;
  }
  static const std::map<R, const char*> editing = {
      {R::Undo, WEBKIT_EDITING_COMMAND_UNDO}, {R::Redo, WEBKIT_EDITING_COMMAND_REDO},
      {R::Cut, WEBKIT_EDITING_COMMAND_CUT},   {R::Copy, WEBKIT_EDITING_COMMAND_COPY},
      {R::Paste, WEBKIT_EDITING_COMMAND_PASTE}, {R::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  if (auto command = editing.find(role); command != editing.end())
    if (WebKitWebView* view = shell_.view_of(active)) webkit_web_view_execute_editing_command(view, command->second);
}

void GtkMenus::show_about() {
  GtkWindow* active = gtk_application_get_active_window(application_);
  // Non-modal; it destroys itself when answered or closed.
  GtkWidget* about = gtk_about_dialog_new();
  // With no active window this is null, and the dialog simply has no parent.
  gtk_window_set_transient_for(GTK_WINDOW(about), active);
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), hooks_.product_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), hooks_.version.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about), nullptr);
  const auto& info = hooks_.about;
  auto* dialog = GTK_ABOUT_DIALOG(about);
  // Empty details are left unset, so the dialog shows no blank parts for them.
  if (!info.comments.empty()) gtk_about_dialog_set_comments(dialog, info.comments.c_str());
  if (!info.website.empty()) gtk_about_dialog_set_website(dialog, info.website.c_str());
  if (!info.website_label.empty()) gtk_about_dialog_set_website_label(dialog, info.website_label.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(dialog, info.copyright.c_str());
  if (!info.licence.empty()) {
    gtk_about_dialog_set_license_type(dialog, GTK_LICENSE_CUSTOM);
    gtk_about_dialog_set_license(dialog, info.licence.c_str());
  }
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(about));
}

}  // namespace tessary::gtk
