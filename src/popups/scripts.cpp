#include "popups/scripts.h"

#include <string_view>

#include "config/config.h"
#include "support/json_text.h"

namespace tessary::popups {
namespace {

// Marks where the sentinel goes in the texts below, as a JSON string literal.
constexpr std::string_view kSentinel = "__CLOSE_SENTINEL__";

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

// The copy of a FormData keeps every entry in order under its key; a file keeps its name and
// type. An XMLHttpRequest whose copy fails is sent with the page's own body; a fetch rejects.
constexpr std::string_view kUploadBodyCopier = R"JS((() => {
  const toMemory = async (blob) => new Blob([await blob.arrayBuffer()], { type: blob.type });
  const inMemory = async (body) => {
    if (body instanceof Blob) return toMemory(body);
    if (body instanceof FormData) {
      const copy = new FormData();
      for (const [key, value] of body.entries()) {
        if (value instanceof File) copy.append(key, await toMemory(value), value.name);
        else copy.append(key, value);
      }
      return copy;
    }
    return body;
  };
  const needsCopy = (body) => body instanceof Blob || body instanceof FormData;

  const nativeSend = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (body) {
    if (!needsCopy(body)) return nativeSend.call(this, body);
    inMemory(body).then((copy) => nativeSend.call(this, copy), () => nativeSend.call(this, body));
  };

  const nativeFetch = window.fetch;
  window.fetch = async function (input, init) {
    if (init && needsCopy(init.body)) init = Object.assign({}, init, { body: await inMemory(init.body) });
    return nativeFetch.call(this, input, init);
  };
})();)JS";

constexpr std::string_view kPopupCloseOverride = R"JS((() => {
  const SENTINEL = __CLOSE_SENTINEL__;
  window.close = function () { location.href = SENTINEL; };
})();)JS";

std::string with_sentinel(std::string_view text) {
  std::string script(text);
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

const std::string& upload_body_copier() {
  static const std::string script(kUploadBodyCopier);
  return script;
}

const std::string& popup_close_override() {
  static const std::string script = with_sentinel(kPopupCloseOverride);
  return script;
}

}  // namespace tessary::popups
