#pragma once
// Host events into the page: sent from any thread, delivered on the GTK main thread by one script
// evaluation per batch, in the order they were sent.
#include <webkit/webkit.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/pty_events.h"

namespace kavro::gtk {

class WebEventSink final : public EventChannel {
 public:
  bool emit(const std::string& name, std::string payload_json) override;

  // Main thread. Events go to this view from now on (nullptr: nowhere).
  void attach(WebKitWebView* view);
  // After this every emit fails: the window is gone.
  void close();
  // Another page now shows in the view: what was sent for the old one is dropped.
  void drop_pending();

 private:
  void flush();

  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> pending_;
  bool flush_posted_ = false;
  bool closed_ = false;
  WebKitWebView* view_ = nullptr;  // main thread only
};

}  // namespace kavro::gtk
