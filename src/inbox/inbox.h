#pragma once
// The inbox on the desktop: the unread count on the launcher icon, a banner for each new item
// while the main window is not in front (which then asks for the user's attention), and clicks
// on those banners routed into the site.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "platform/app.h"
#include "platform/notifications.h"
#include "platform/status_icon.h"

namespace tessary::inbox {

// One inbox entry from the site.
struct InboxItem {
  std::string id;
  std::string title;
  std::string body;
  friend bool operator==(const InboxItem&, const InboxItem&) = default;
};

// The body of the command "desktop_inbox". Blocks on window queries and banner requests, so it
// runs off the UI thread.
// `banners`: the user's setting; off, the badge and the status icon still count.
void desktop_inbox(platform::App& app, std::uint32_t unread, const std::vector<InboxItem>& fresh, bool banners = true);

// Whether the main window asks for the user's attention (the urgency hint, which task bars flash)
// after `shown` banners went up: only when one did while the window was not in front. It stops
// asking once it gains the focus (main_window::attention_given).
bool asks_attention(bool window_in_front, std::size_t shown);

// What the status icon shows for this many unread items: the product's name as its title, the
// count once in the tooltip ("Tessary: 3 unread", or only "Tessary"), and the attention state
// while there is any.
platform::StatusIconState status_for(std::uint32_t unread);

// Asks, on the app's task pool, whether banners may be posted, and logs the answer.
void request_permission(platform::App& app);

// Routes clicks on the shell's banners to the main window. Set-up fails when this fails.
platform::Result<> listen_for_clicks(platform::App& app, connect::Loop& connect);

// The banner announcing an item: its title, or "Tessary" for an empty one; its body; its id.
platform::Banner banner_for(const InboxItem& item);

// The item id a banner action carries: the extra entry "id" when it is a JSON string.
std::optional<std::string> clicked_id(const platform::BannerAction& action);

// Handles one action on a banner: logs it and opens the item in the main window.
void on_banner_action(platform::App& app, connect::Loop& connect, const platform::BannerAction& action);

}  // namespace tessary::inbox
