/*
 * Passes URLs to the system's opener after two filters: a list of allowed schemes and the removal
 * of mail attachment fields. A clicked link arrives as text, is parsed, and then takes the same
 * path as an already parsed URL. Failures end as a warning with the URL redacted; the caller gets
 * no result.
 */
#include "browser/browser.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "browser/mailto.h"
#include "support/log.h"
#include "support/log_redact.h"

namespace tessary::browser {
namespace {

constexpr std::array<std::string_view, 3> kOpenableSchemes = {"http", "https", "mailto"};

// Handing links on is what the pop-up policy does for every window: its log target.
log::Logger& logger() { return log::get(log::Target::Popups); }

}  // namespace

bool leaves_shell(const url::Url& url) {
  return std::ranges::find(kOpenableSchemes, url.scheme()) != kOpenableSchemes.end();
}

void open_in_browser(platform::App& app, const url::Url& url) {
  // A refused scheme becomes an error like the opener's own, so both reach the one warning below.
  // For a file: URL the opener is not called.
  platform::Result<> opened =
      !leaves_shell(url)
          ? platform::fail(fmt::format("{} URLs are not handed to other applications", url.scheme()))
          : app.url_opener().open(without_mail_attachments(url));
  if (!opened) logger().warn("could not open {}: {}", log::redact(url), opened.error().message);
}

void open_link_in_browser(platform::App& app, const std::string& url) {
  logger().info("link -> system browser: {}", log::redact(url));
  if (const auto parsed = url::Url::parse(url))
    open_in_browser(app, *parsed);
  else
    logger().warn("could not open {}: {}", log::redact(url), "not a URL");
}

}  // namespace tessary::browser
