#pragma once
// The desktop notification service: banners, and the clicks on them.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

struct BannerAction;

// A button on a banner: the action's id, which comes back in `BannerAction::action`, and its label.
struct BannerButton {
  std::string id;
  std::string label;
  friend bool operator==(const BannerButton&, const BannerButton&) = default;
};

// One banner. Title and body are plain text, shown as given (never as markup). `extra` travels
// with it and comes back with every action on it: keys to JSON texts (a string is "\"42\""). A
// banner with `on_action` is its poster's own: actions on it go there, on the UI thread, and
// never to the application-wide listener.
struct Banner {
  std::string title;
  std::string body;
  std::map<std::string, std::string> extra;
  std::function<void(const BannerAction&)> on_action;
  // Buttons besides the click on the banner itself ("default"), in order.
  std::vector<BannerButton> buttons;
  // A banner whose tag an earlier banner of the application carries takes that one's place (a
  // "finished" banner replaces its "running" one); empty: a banner of its own.
  std::string replaces_tag;
};

// An action on one of the application's own banners ("default" for a click on the banner).
struct BannerAction {
  std::string action;
  std::optional<std::map<std::string, std::string>> extra;  // nothing when it is not known
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Whether banners may be posted: a notification server is present and answering. Blocks.
  virtual Result<bool> permission_granted() = 0;
  // Posts a banner; blocks until the notification server took it or refused. Any thread.
  virtual Result<> show(const Banner& banner) = 0;
  // Reports every action on the application's own banners that carry no `on_action` of their
  // own, on the UI thread. Called once, on the UI thread.
  virtual Result<> listen_for_actions(std::function<void(const BannerAction&)> on_action) = 0;
};

}  // namespace tessary::platform
