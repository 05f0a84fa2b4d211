#include "inbox/inbox.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/names.h"
#include "main_window/main_window.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::inbox {
namespace {

using platform::App;

constexpr const char* kIdKey = "id";

log::Logger& logger() { return log::get(log::Target::Inbox); }

// An id as it goes into a log line: the site chose it, so control characters are escaped.
std::string printable(const std::string& id) {
  const auto literal = json_text::literal(id);
  return literal.substr(1, literal.size() - 2);
}

bool in_front(platform::Window& main) {
  // A hidden window is not asked for the focus.
  return main.is_visible().value_or(false) && main.is_focused().value_or(false);
}

}  // namespace

void desktop_inbox(App& app, std::uint32_t unread, const std::vector<InboxItem>& fresh, bool banners) {
  auto main = app.shell().window(window_labels::kMain);
  if (!main) return;

  const auto count = unread == 0 ? std::nullopt : std::optional<std::uint32_t>(unread);
  if (auto set = app.badge().set_count(count); !set)
    logger().warn("could not set the dock badge: {}", set.error().message);
  if (auto set = app.status_icon().update(status_for(unread)); !set)
    logger().warn("could not update the status icon: {}", set.error().message);

  const bool front = in_front(*main);
  logger().info("inbox: {} unread, {} fresh, window in front: {}", unread, fresh.size(), front);
  if (front || !banners) return;

  std::size_t shown = 0;
  for (const auto& item : fresh) {
    logger().info("banner for notification {}", printable(item.id));
    if (auto posted = app.notifications().show(banner_for(item)); !posted)
      logger().warn("could not show a banner: {}", posted.error().message);
    else
      ++shown;
  }
  if (!asks_attention(front, shown)) return;
  if (auto asked = main->set_urgent(true); !asked)
    logger().warn("could not ask for attention: {}", asked.error().message);
  // The window may have come to the front while the banners went up, its focus reported before
  // this request: looked at again after it, a window in front takes the request back.
  if (in_front(*main)) main_window::attention_given(*main);
}

bool asks_attention(bool window_in_front, std::size_t shown) { return !window_in_front && shown > 0; }

platform::StatusIconState status_for(std::uint32_t unread) {
  const std::string product(config::kProductName);
  if (unread == 0) return {.title = product, .tooltip = product, .attention = false};
  // TRANSLATORS: the status icon's tooltip: the product's name, Tessary, and how many inbox items are unread.
  const auto tooltip = i18n::format(i18n::tr_plural("%s: %s unread", "%s: %s unread", unread), {product, std::to_string(unread)});
  return {.title = product, .tooltip = tooltip, .attention = true};
}

void request_permission(App& app) {
  // On the app's pool, not a thread of its own: the pool is joined before the app's services and
  // loggers go, so the answer's log line never outlives them.
  app.pool().spawn([&notifications = app.notifications()] {
    auto granted = notifications.permission_granted();
    if (granted)
      logger().info("notifications allowed: {}", *granted);
    else
      logger().warn("could not request notification permission: {}", granted.error().message);
  });
}

platform::Result<> listen_for_clicks(App& app, connect::Loop& connect) {
  return app.notifications().listen_for_actions(
      [&app, &connect](const platform::BannerAction& action) { on_banner_action(app, connect, action); });
}

platform::Banner banner_for(const InboxItem& item) {
  return {.title = item.title.empty() ? std::string(config::kProductName) : item.title,
          .body = item.body,
          .extra = {{kIdKey, json_text::literal(item.id)}}};
}

std::optional<std::string> clicked_id(const platform::BannerAction& action) {
  if (!action.extra) return std::nullopt;
  const auto found = action.extra->find(kIdKey);
  if (found == action.extra->end()) return std::nullopt;
  const auto value = nlohmann::json::parse(found->second, nullptr, /*allow_exceptions=*/false);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

void on_banner_action(App& app, connect::Loop& connect, const platform::BannerAction& action) {
  const auto id = clicked_id(action);
  logger().info("banner clicked: {}", id ? json_text::literal(*id) : std::string("none"));
  main_window::open_in_main(app, connect, std::nullopt, id);
}

}  // namespace tessary::inbox
