#pragma once
// The desktop's proxy settings through GIO's default proxy resolver, the one the web view's
// network process uses too: GNOME's settings (org.gnome.system.proxy) or libproxy's (KDE and
// others), whichever glib-networking picks for the session.
#include <gio/gio.h>

#include "platform/gtk/gtk.ptr.h"
#include "platform/proxy_lookup.h"

namespace tessary::gtk {

class GioProxyLookup final : public platform::ProxyLookup {
 public:
  GioProxyLookup();

  platform::Result<std::vector<std::string>> lookup(const std::string& url) override;

  // Ends every lookup in flight or to come at once (an auto-configuration script may take its
  // time): the shell is quitting.
  void cancel() { g_cancellable_cancel(cancellable_.get()); }

 private:
  g_object_ptr<GCancellable> cancellable_;
};

}  // namespace tessary::gtk
