#pragma once
// The application's item in the desktop's status area: its icon, a title and tooltip, an
// attention state, and a small menu. Desktops without a status area show nothing.
#include <functional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/result.h"

namespace tessary::platform {

struct StatusIconState {
  std::string title;    // the item's name, as a status area lists it
  std::string tooltip;  // the tooltip's one line
  // Something waits for the user: the host shows the attention picture (the icon with a dot)
  // instead of the icon.
  bool attention = false;
  friend bool operator==(const StatusIconState&, const StatusIconState&) = default;
};

// What the item stands for, which a status area may sort or group items by.
enum class StatusIconCategory { ApplicationStatus, Communications, SystemServices, Hardware };

struct StatusIconSpec {
  StatusIconState state;
  StatusIconCategory category = StatusIconCategory::ApplicationStatus;
  // Plain items and separators. An item with a role is carried out as the menu bar's item of that
  // role is (Quit ends the application through its normal exit path); the rest reach
  // `on_activate`.
  std::vector<MenuItem> menu;
  // Runs on the UI thread with the chosen item's id, or with an empty id when the icon itself is
  // activated (a primary click).
  std::function<void(const std::string& id)> on_activate;
};

class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
  // Offers the item to the desktop's status area, now and whenever one appears later. Succeeds
  // when no status area runs (the item is then not shown); fails only when the item cannot be
  // offered at all. Once only; UI thread.
  virtual Result<> show(StatusIconSpec spec) = 0;
  // Changes the title, tooltip and attention state. Before `show`, only kept. Any thread.
  virtual Result<> update(StatusIconState state) = 0;
  // Whether a status area is on the session bus now to show the item: false before `show`, and
  // whenever none runs. Any thread.
  virtual bool in_status_area() const = 0;
};

}  // namespace tessary::platform
