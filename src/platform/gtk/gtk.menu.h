#pragma once
// The menu bar on GTK: the core's menu model rendered as the GtkApplication's menu bar (a GMenu,
// exported on the session bus), each item an application action ("app.<id>") and each
// accelerator an application accelerator, so it works whether or not the menu bar has focus.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "platform/application.h"
#include "platform/menu.h"

namespace tessary::gtk {

class GtkShell;

class GtkMenus final : public platform::Menus {
 public:
  struct Hooks {
    std::function<void(const std::string& id)> on_menu_event;
    std::string product_name;
    std::string version;
    platform::AboutInfo about;
  };

  GtkMenus(GtkApplication* application, GtkShell& shell, Hooks hooks);

  std::optional<platform::Menu> menu() override;
  platform::Result<> set_checked(const std::string& id, bool checked) override;
  platform::Result<> set_label(const std::string& id, const std::string& label) override;
  platform::Result<> set_enabled(const std::string& id, bool enabled) override;

  // Builds the actions and the model; `show_menu_bar` then makes the model the application's
  // menu bar, once GTK's start-up has run. UI thread.
  platform::Result<> install(platform::Menu menu);
  void show_menu_bar();
  // Carries out a standard item's role: the menu bar's, and the status icon menu's. UI thread.
  void run_role(platform::MenuRole role);

 private:
  platform::Result<> add_items(GMenu* into, const std::vector<platform::MenuItem>& items);
  platform::Result<> add_action(const platform::MenuItem& item);
  void show_about();

  GtkApplication* application_;
  GtkShell& shell_;
  Hooks hooks_;
  GMenu* model_ = nullptr;  // owned by the application's menu bar once installed
  // Each action's keys in GTK's notation, the shown one first. GTK sets an action's keys to the
  // one the menu bar shows when the bar is installed, so they are set again after it.
  std::vector<std::pair<std::string, std::vector<std::string>>> accels_;
  void apply_accels();
  // Where each item sits in the model (GMenu items cannot be changed in place, only replaced):
  // the menu or section that holds it, owned by the model, and its position there. UI thread.
  std::map<std::string, std::pair<GMenu*, int>> places_;
  mutable std::mutex mutex_;
  std::optional<platform::Menu> installed_;
};

}  // namespace tessary::gtk
