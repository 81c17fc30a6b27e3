#pragma once
// The host's end of the bridge: the script message handler with reply behind window.__KAVRO_HOST__.
// It checks every operation against the permission list and answers on the GTK main thread.
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/call_handler.h"
#include "lib/config.h"
#include "lib/interface_storage.h"

namespace kavro::gtk {

class MainWindow;

// What the bridge's operations reach. Absent services make their operations fail.
struct BridgeServices {
  std::shared_ptr<CallHandler> calls;
  std::function<MainWindow*()> window;
  std::function<void(const std::string& start, std::function<void(std::optional<std::string>)> done)> pick_folder;
  std::function<void(const std::string& url, std::function<void(Status)> done)> open_url;
  std::function<void()> restart;
  std::function<nlohmann::json()> shells;
  std::shared_ptr<InterfaceStorage> storage;
};

class Bridge {
 public:
  Bridge(const AppConfig& config, BridgeServices services);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the injected script and the message handler to a view's content manager.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void dispatch(const std::string& op, const nlohmann::json& args, Responder respond);
  void window_op(const std::string& op, const nlohmann::json& args, const Responder& respond);
  void storage_op(const std::string& op, const nlohmann::json& args, const Responder& respond);

  const AppConfig& config_;
  BridgeServices services_;
};

}  // namespace kavro::gtk
