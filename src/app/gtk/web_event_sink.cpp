/*
 * Collects events under a mutex and hands them to the page in batches. The first emit after a
 * flush posts the next flush to the main thread, and later ones just join the queue.
 */
#include "app/gtk/web_event_sink.h"

#include "app/gtk/main_thread.h"

namespace kavro::gtk {

bool WebEventSink::emit(const std::string& name, std::string payload_json) {
  if (!pty::is_valid_event_name(name)) return false;
  bool post = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    pending_.emplace_back(name, std::move(payload_json));
    if (!flush_posted_) flush_posted_ = post = true;
  }
  // Posted after the lock is released, as flush takes the same mutex.
  if (post) post_to_main([this] { flush(); });
  return true;
}

void WebEventSink::attach(WebKitWebView* view) { view_ = view; }

void WebEventSink::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  pending_.clear();
}

void WebEventSink::drop_pending() {
  std::lock_guard lock(mu_);
  pending_.clear();
}

void WebEventSink::flush() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(pending_);
    // Cleared under the same lock as the swap, so an event queued afterwards posts a new flush
    // instead of being stranded.
    flush_posted_ = false;
  }
  if (view_ == nullptr || batch.empty()) return;
  // Names are validated (no quotes, no backslashes) and payloads are JSON, which is valid script.
  std::size_t size = 64;
  // Each event adds at most 6 characters of punctuation, and the fixed script text takes 59 of the
  // 64.
  for (const auto& [name, payload] : batch) size += name.size() + payload.size() + 8;
  std::string script;
  script.reserve(size);
  script += "window.__KAVRO_HOST__&&window.__KAVRO_HOST__.__deliver([";
  bool first = true;
  for (const auto& [name, payload] : batch) {
    if (!first) script += ',';
    first = false;
    script += "[\"";
    script += name;
    script += "\",";
    script += payload;
    script += ']';
  }
  script += "]);";
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace kavro::gtk
