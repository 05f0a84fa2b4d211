/*
 * Builds two page scripts around one sentinel address, each on first use, and returns references
 * to strings kept until exit. Both turn a close call into a navigation to that address. The
 * pop-up's navigation handler recognises its host, closes the window and cancels the load.
 */
#include "popups/scripts.h"

#include <string_view>

#include "config/config.h"
#include "support/json_text.h"

namespace tessary::popups {
namespace {

// Marks where the sentinel goes in the texts below, as a JSON string literal.
constexpr std::string_view kSentinel = "__CLOSE_SENTINEL__";

// The proxy replaces only close and passes other reads and writes to the real window. Functions
// are bound to that window because native ones reject the proxy as their this.
constexpr std::string_view kWindowOpenWrapper = R"JS((() => {
  const SENTINEL = __CLOSE_SENTINEL__;
  const nativeOpen = window.open.bind(window);
  window.open = function (url, ...rest) {
    const popup = nativeOpen(url === undefined || url === null ? '' : url, ...rest);
    if (!popup) return popup;
    return new Proxy(popup, {
      get(target, property) {
        if (property === 'close') {
          return () => {
            try { target.location.href = SENTINEL; } catch (_) { /* already gone */ }
          };
        }
        const value = target[property];
        return typeof value === 'function' ? value.bind(target) : value;
      },
      set(target, property, value) {
        target[property] = value;
        return true;
      },
    });
  };
})();)JS";

constexpr std::string_view kPopupCloseOverride = R"JS((() => {
  const SENTINEL = __CLOSE_SENTINEL__;
  window.close = function () { location.href = SENTINEL; };
})();)JS";

std::string with_sentinel(std::string_view text) {
  std::string script(text);
  // Only the first marker is replaced, so a script text must hold it once, unquoted: the literal
  // brings its own quotes.
  if (const auto at = script.find(kSentinel); at != std::string::npos)
    script.replace(at, kSentinel.size(), json_text::literal(close_sentinel_url()));
  return script;
}

}  // namespace

const std::string& close_sentinel_url() {
  static const std::string url = "https://" + std::string(config::close_sentinel_host()) + "/";
  return url;
}

const std::string& window_open_wrapper() {
  static const std::string script = with_sentinel(kWindowOpenWrapper);
  return script;
}

const std::string& popup_close_override() {
  static const std::string script = with_sentinel(kPopupCloseOverride);
  return script;
}

}  // namespace tessary::popups
