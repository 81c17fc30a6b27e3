#pragma once
// The host's end of the bridge: the script message handler with reply behind window.__KAVRO_HOST__. Every
// message goes to the host's operation table (lib/host_operations.h), which refuses what is not on it;
// answers reach the page on the GTK main thread.
#include <webkit/webkit.h>

#include <memory>

#include "lib/config.h"
#include "lib/operations.h"

namespace kavro::gtk {

class Bridge {
 public:
  Bridge(const AppConfig& config, std::shared_ptr<const OperationTable> operations);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the injected script and the message handler to a view's content manager.
  void install(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  const AppConfig& config_;
  std::shared_ptr<const OperationTable> operations_;
};

}  // namespace kavro::gtk
