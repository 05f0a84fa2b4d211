#include "platform/gtk/gtk.scheme.h"

#include <string>

#include <gio/gio.h>

#include "platform/builtin_pages.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.resources.h"
#include "support/i18n.h"
#include "support/page_text.h"

extern "C" GResource* tessary_resources_get_resource(void);

namespace tessary::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  GUri* parsed = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string expected_host(platform::kBuiltinOrigin.substr(platform::kBuiltinScheme.size() + 3));

  GError* raw_error = nullptr;
  g_bytes_ptr bytes;
  // Only plain page names: no directories, so nothing else in the resource bundle is reachable.
  if (host == expected_host && path.size() > 1 && path.find('/', 1) == std::string::npos)
    bytes.reset(g_resource_lookup_data(tessary_resources_get_resource(), (std::string(kPagesResource) + path).c_str(),
                                       G_RESOURCE_LOOKUP_FLAGS_NONE, &raw_error));
  g_error_ptr error(raw_error);
  if (!bytes) {
    g_error_ptr not_found(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no built-in page %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, not_found.get());
    return;
  }
  // Each page in the user's language, filled in as it is served (src/support/page_text.h).
  const std::string_view page(static_cast<const char*>(g_bytes_get_data(bytes.get(), nullptr)), g_bytes_get_size(bytes.get()));
  const std::string tag = i18n::language_tag();
  std::string text = page_text::localised(page, {.tag = tag, .right_to_left = i18n::is_right_to_left(tag)},
                                          [](const std::string& msgid) { return std::string(i18n::tr(msgid.c_str())); });
  const gsize size = text.size();
  g_bytes_ptr localised(g_bytes_new(text.data(), size));
  g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(localised.get()));
  g_object_ptr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_builtin_scheme(WebKitWebContext* context) {
  const std::string scheme(platform::kBuiltinScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Only documents of the same scheme may display the built-in pages: WebKit applies no
  // response header to a custom scheme's frames, so this is what keeps other pages from
  // framing them.
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

}  // namespace tessary::gtk
