#include "platform/gtk/gtk.proxy_lookup.h"

#include <memory>

namespace tessary::gtk {
namespace {

struct StrvFree {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};
using g_strv_ptr = std::unique_ptr<gchar*, StrvFree>;

}  // namespace

GioProxyLookup::GioProxyLookup() : cancellable_(g_cancellable_new()) {}

platform::Result<std::vector<std::string>> GioProxyLookup::lookup(const std::string& url) {
  // GIO keeps the default resolver for the process (the reference is not ours) and loads its
  // module on the first call; its lookups may run on any thread.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (!resolver) return platform::fail(platform::ErrorKind::Unavailable, "no proxy resolver");
  GError* raw_error = nullptr;
  const g_strv_ptr proxies(g_proxy_resolver_lookup(resolver, url.c_str(), cancellable_.get(), &raw_error));
  if (!proxies) {
    const g_error_ptr error(raw_error);
    const bool cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    return platform::fail(cancelled ? platform::ErrorKind::Cancelled : platform::ErrorKind::Failed,
                          error ? error->message : "the proxy resolver gave no answer");
  }
  std::vector<std::string> answer;
  for (gchar** proxy = proxies.get(); *proxy; ++proxy) answer.emplace_back(*proxy);
  return answer;
}

}  // namespace tessary::gtk
