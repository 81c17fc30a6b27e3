#include "app/gtk/bridge.h"

#include <gio/gio.h>

#include "app/gtk/main_thread.h"
#include "app/gtk/main_window.h"

namespace kavro::gtk {
namespace {

// A reply that may be sent from any thread; it reaches the page on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  void send(const Reply& r) const {
    nlohmann::json body = r.ok ? nlohmann::json{{"ok", true}, {"value", r.value}}
                               : nlohmann::json{{"ok", false}, {"error", r.error}};
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>(PendingReply{webkit_script_message_reply_ref(reply),
                                                             JSC_CONTEXT(g_object_ref(context))});
  return [pending](Reply r) {
    if (g_main_context_is_owner(g_main_context_default())) {
      pending->send(r);
    } else {
      post_to_main([pending, r = std::move(r)] { pending->send(r); });
    }
  };
}

std::string string_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Bridge::Bridge(const AppConfig& config, BridgeServices services) : config_(config), services_(std::move(services)) {}

void Bridge::install(WebKitUserContentManager* manager) {
  GBytes* script = g_resources_lookup_data("/com/kavrostudio/terminal/host/bridge.js", G_RESOURCE_LOOKUP_FLAGS_NONE,
                                           nullptr);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(script, &size));
  std::string source(data, size);
  g_bytes_unref(script);
  // Only our own page gets the bridge, and only its top frame.
  std::string allowed = config_.page_origin() + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "kavro", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::kavro", G_CALLBACK(&Bridge::on_message), this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self_ptr) {
  auto* self = static_cast<Bridge*>(self_ptr);
  Responder respond = responder_for(reply, jsc_value_get_context(value));
  char* json = jsc_value_to_json(value, 0);
  nlohmann::json message = nlohmann::json::parse(json ? json : "null", nullptr, false);
  g_free(json);
  if (!message.is_object() || !message["op"].is_string()) {
    respond(Reply::failure("malformed message"));
    return TRUE;
  }
  const std::string op = message["op"].get<std::string>();
  const nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (!self->config_.permits(op)) {
    respond(Reply::failure("operation not permitted: " + op));
    return TRUE;
  }
  self->dispatch(op, args, std::move(respond));
  return TRUE;
}

void Bridge::dispatch(const std::string& op, const nlohmann::json& args, Responder respond) {
  if (op == "invoke") {
    const std::string cmd = string_arg(args, "cmd");
    nlohmann::json cmd_args = args.contains("args") ? args["args"] : nlohmann::json::object();
    if (!services_.calls || !services_.calls->handle(cmd, cmd_args, respond)) {
      respond(Reply::failure("unknown command: " + cmd));
    }
  } else if (op.rfind("window.", 0) == 0) {
    window_op(op, args, respond);
  } else if (op == "dialog.pickFolder") {
    if (!services_.pick_folder) return respond(Reply::failure("the dialog service is not available"));
    services_.pick_folder(string_arg(args, "start"), [respond](std::optional<std::string> folder) {
      respond(Reply::success(folder ? nlohmann::json(*folder) : nlohmann::json(nullptr)));
    });
  } else if (op == "opener.openUrl") {
    if (!services_.open_url) return respond(Reply::failure("the link opener is not available"));
    services_.open_url(string_arg(args, "url"), [respond](Status st) {
      respond(st ? Reply::success() : Reply::failure(st.error()));
    });
  } else if (op == "app.version") {
    respond(Reply::success(config_.version));
  } else if (op == "app.restart") {
    if (!services_.restart) return respond(Reply::failure("restart is not available"));
    respond(Reply::success());
    services_.restart();
  } else if (op == "app.shells") {
    respond(services_.shells ? Reply::success(services_.shells()) : Reply::failure("no shell list"));
  } else if (op.rfind("storage.", 0) == 0) {
    storage_op(op, args, respond);
  } else {
    respond(Reply::failure("operation not permitted: " + op));
  }
}

void Bridge::window_op(const std::string& op, const nlohmann::json& args, const Responder& respond) {
  MainWindow* w = services_.window ? services_.window() : nullptr;
  if (w == nullptr) return respond(Reply::failure("no window"));
  if (op == "window.minimize") {
    w->minimize();
  } else if (op == "window.toggleMaximize") {
    w->toggle_maximize();
  } else if (op == "window.isMaximized") {
    return respond(Reply::success(w->is_maximized()));
  } else if (op == "window.close") {
    respond(Reply::success());
    return w->request_close();
  } else if (op == "window.startDragging") {
    auto button = args.contains("button") && args["button"].is_number_unsigned() ? args["button"].get<int>() : 1;
    std::optional<std::pair<double, double>> grab;
    if (args.contains("x") && args["x"].is_number() && args.contains("y") && args["y"].is_number()) {
      grab.emplace(args["x"].get<double>(), args["y"].get<double>());
    }
    Status st = w->start_dragging(button, grab);
    return respond(st ? Reply::success() : Reply::failure(st.error()));
  } else if (op == "window.isFullscreen") {
    return respond(Reply::success(w->is_fullscreen()));
  } else if (op == "window.setFullscreen") {
    w->set_fullscreen(args.contains("on") && args["on"].is_boolean() && args["on"].get<bool>());
  } else if (op == "window.setFocus") {
    w->set_focus();
  } else if (op == "window.show") {
    w->show();
  } else {
    return respond(Reply::failure("operation not permitted: " + op));
  }
  respond(Reply::success());
}

void Bridge::storage_op(const std::string& op, const nlohmann::json& args, const Responder& respond) {
  if (!services_.storage) return respond(Reply::failure("the storage service is not available"));
  if (op == "storage.load") {
    InterfaceStorage::Snapshot snapshot = services_.storage->load();
    return respond(Reply::success({{"fresh", snapshot.fresh}, {"entries", snapshot.entries}}));
  }
  if (op == "storage.write") {
    auto changes = decode_storage_changes(args.contains("changes") ? args["changes"] : nlohmann::json());
    if (!changes) return respond(Reply::failure("invalid storage changes: " + changes.error()));
    // Answered once the changes are on disk, from the storage's writer thread.
    return services_.storage->apply(std::move(changes.value()), [respond](Status st) {
      respond(st ? Reply::success() : Reply::failure("storage write failed: " + st.error()));
    });
  }
  respond(Reply::failure("operation not permitted: " + op));
}

}  // namespace kavro::gtk
