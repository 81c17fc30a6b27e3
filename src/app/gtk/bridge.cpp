/*
 * Injects a script into the page and answers the messages it posts. Each message arrives in
 * on_message on the main thread, is parsed and checked, then goes to the operation table with a
 * responder. That responder may be called later and from another thread; it brings the reply back
 * to the main thread, where the JavaScript value is built.
 */
#include "app/gtk/bridge.h"

#include <gio/gio.h>

#include "app/gtk/main_thread.h"
#include "lib/startup_trace.h"

namespace kavro::gtk {
namespace {

// A reply that may be sent from any thread; it reaches the page on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  // Gives back both references taken in responder_for, so it must run exactly once for each
  // message; a second call would use released objects.
  void send(const Reply& r) const {
    nlohmann::json body = r.ok ? nlohmann::json{{"ok", true}, {"value", r.value}}
                               : nlohmann::json{{"ok", false}, {"error", r.error}};
    // Invalid UTF-8 in a result becomes U+FFFD here; the default handler would throw, and the page
    // would get no reply.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_autoptr(JSCValue) value = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(PendingReply{webkit_script_message_reply_ref(reply),
                                                             JSC_CONTEXT(g_object_ref(context))});
  return [pending](Reply r) {
    // The JSC context belongs to the main thread, so a worker's reply is queued there, while a
    // call already on it replies at once.
    if (g_main_context_is_owner(g_main_context_default())) {
      pending->send(r);
    } else {
      post_to_main([pending, r = std::move(r)] { pending->send(r); });
    }
  };
}

}  // namespace

Bridge::Bridge(const AppConfig& config, std::shared_ptr<const OperationTable> operations)
    : config_(config), operations_(std::move(operations)) {}

void Bridge::install(WebKitUserContentManager* manager) {
  g_autoptr(GBytes) script = g_resources_lookup_data("/com/kavrostudio/terminal/host/bridge.js",
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(script, &size));
  std::string source(data, size);
  // Only our own page gets the bridge, and only its top frame.
  std::string allowed = config_.page_origin() + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kavro", nullptr);
  // The signal gets a bare pointer, so this Bridge must outlive the manager's use of the handler.
  g_signal_connect(manager, "script-message-with-reply-received::kavro", G_CALLBACK(&Bridge::on_message), this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self_ptr) {
  auto* self = static_cast<Bridge*>(self_ptr);
  Responder respond = responder_for(reply, jsc_value_get_context(value));
  g_autofree char* json = jsc_value_to_json(value, 0);
  nlohmann::json message = nlohmann::json::parse(replace_lone_surrogates(json ? json : "null"), nullptr, false);
  // Parsing does not throw: bad JSON gives a discarded value, which is no object. That test comes
  // first because indexing an array or string by key would throw.
  if (!message.is_object() || !message["op"].is_string()) {
    respond(Reply::failure("malformed message"));
    return TRUE;
  }
  const std::string op = message["op"].get<std::string>();
  const nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  // An invoke with cmd "x" is marked "call:x"; other messages are marked by their op.
  if (startup_tracing()) {
    const bool command = op == "invoke" && args.is_object() && args.contains("cmd") && args["cmd"].is_string();
    startup_mark(("call:" + (command ? args["cmd"].get<std::string>() : op)).c_str());
  }
  self->operations_->call(op, args, std::move(respond));
  return TRUE;
}

}  // namespace kavro::gtk
