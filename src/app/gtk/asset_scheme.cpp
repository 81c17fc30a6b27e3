#include "app/gtk/asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "lib/web_rules.h"

namespace kavro::gtk {
namespace {

constexpr const char* kResourceRoot = "/com/kavrostudio/terminal/ui";

void respond(WebKitURISchemeRequest* request, const AppConfig& config, GBytes* body, int status,
             const std::string& content_type) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", config.content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const AppConfig*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";

  // Only our own host; no way up out of the asset root.
  std::string expected = config.page_origin() + "/";
  bool ours = uri != nullptr && std::string(uri).rfind(expected, 0) == 0;
  g_autoptr(GBytes) body = nullptr;
  if (ours && path.find("..") == std::string::npos) {
    std::string resource = kResourceRoot + path;
    body = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (body == nullptr) {
    static const char kNotFound[] = "not found";
    g_autoptr(GBytes) missing = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
    respond(request, config, missing, 404, "text/plain; charset=utf-8");
    return;
  }
  respond(request, config, body, 200, content_type_for(path));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config) {
  webkit_web_context_register_uri_scheme(context, config.page_scheme.c_str(), &serve,
                                         const_cast<AppConfig*>(&config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context (the page uses crypto.randomUUID) whose origin may use its own storage.
  webkit_security_manager_register_uri_scheme_as_secure(security, config.page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.page_scheme.c_str());
}

}  // namespace kavro::gtk
