#include "app/gtk/asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/gtk/output_body.h"
#include "lib/startup_trace.h"
#include "lib/web_rules.h"
#include "pty/event_sink.h"

namespace kavro::gtk {
namespace {

constexpr const char* kResourceRoot = "/com/kavrostudio/terminal/ui";
constexpr std::string_view kOutputPath = "/pty/";

using Headers = std::vector<std::pair<const char*, std::string>>;

// `length` -1: not known (a body that goes on).
void respond_with(WebKitURISchemeRequest* request, const AppConfig& config, GInputStream* stream, gint64 length,
                  int status, const std::string& content_type, const Headers& extra) {
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", config.content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void respond(WebKitURISchemeRequest* request, const AppConfig& config, GBytes* body, int status,
             const std::string& content_type, const Headers& extra = {}) {
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  respond_with(request, config, stream, static_cast<gint64>(g_bytes_get_size(body)), status, content_type, extra);
}

// Answers the page's output requests: at once when the session has output or has ended, else once it has
// (one waiting request a session; a newer one replaces it). An answer with output goes on streaming what
// the session prints after it, until that generation ends or a newer request or page takes over, so a
// flood crosses without a request per piece. Main thread, but for the mailbox's ready handler, which only
// records the id and schedules the answers below input, redraws and replies: a key never waits behind output.
class OutputRoute : public std::enable_shared_from_this<OutputRoute> {
 public:
  OutputRoute(const AppConfig& config, std::shared_ptr<OutputMailbox> mailbox)
      : config_(config), mailbox_(std::move(mailbox)) {}

  void start() {
    mailbox_->set_ready_handler([weak = weak_from_this()](const std::string& id) {
      if (auto self = weak.lock()) self->ready(id);
    });
  }

  void serve(WebKitURISchemeRequest* request, const std::string& id) {
    if (auto it = streaming_.find(id); it != streaming_.end()) output_body_finish(it->second.body);
    if (auto it = parked_.find(id); it != parked_.end()) {
      g_autoptr(WebKitURISchemeRequest) replaced = it->second;
      parked_.erase(it);
      finish_empty(replaced);
    }
    if (!answer(request, id)) parked_.emplace(id, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  }

  // A page is loading in place of the last: nothing of the old page's sessions stays, and its waiting
  // requests are released (a reloaded page reuses its tabs' ids).
  void reset() {
    mailbox_->reset();
    for (auto& [id, live] : std::exchange(streaming_, {})) drop(live);
    for (auto& [id, request] : std::exchange(parked_, {})) {
      finish_empty(request);
      g_object_unref(request);
    }
  }

 private:
  void ready(const std::string& id) {
    bool schedule = false;
    {
      std::lock_guard lock(mu_);
      ready_.insert(id);
      if (!scheduled_) scheduled_ = schedule = true;
    }
    if (!schedule) return;
    auto* keep = new std::shared_ptr<OutputRoute>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<OutputRoute>*>(data))->answer_ready();
          return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<OutputRoute>*>(data); });
  }

  void answer_ready() {
    std::set<std::string> ids;
    {
      std::lock_guard lock(mu_);
      ids.swap(ready_);
      scheduled_ = false;
    }
    for (const auto& id : ids) {
      if (auto live = streaming_.find(id); live != streaming_.end()) output_body_feed(live->second.body);
      auto it = parked_.find(id);
      if (it == parked_.end()) continue;
      WebKitURISchemeRequest* request = it->second;
      if (!answer(request, id)) continue;  // still waiting
      parked_.erase(it);
      g_object_unref(request);
    }
  }

  // False when the session has nothing yet (the mailbox then calls back when it has).
  bool answer(WebKitURISchemeRequest* request, const std::string& id) {
    auto taken = mailbox_->take(id);
    using Kind = OutputMailbox::Taken::Kind;
    if (taken.kind == Kind::kNothing) return false;
    if (taken.kind == Kind::kReleased) {
      finish_empty(request);
      return true;
    }
    Headers headers{{"Cache-Control", "no-store"}, {"X-Kavro-Gen", std::to_string(taken.gen)}};
    if (taken.kind == Kind::kEnd) {
      headers.emplace_back("X-Kavro-End", "1");
      g_autoptr(GBytes) none = g_bytes_new_static("", 0);
      respond(request, config_, none, 200, "application/octet-stream", headers);
      return true;
    }
    startup_mark("first-output-answered");
    // The page counts the units of a streamed body itself, as the host counts them (flow_control.h).
    headers.emplace_back("X-Kavro-Stream", "1");
    stream(request, id, taken.gen, std::move(taken.data), headers);
    return true;
  }

  void stream(WebKitURISchemeRequest* request, const std::string& id, std::uint64_t gen, std::string first,
              const Headers& headers) {
    std::weak_ptr<OutputRoute> weak = weak_from_this();
    const std::uint64_t serial = ++serial_;
    g_autoptr(GInputStream) body = output_body_new(
        std::move(first),
        [weak, id, gen](std::string& text) {
          auto self = weak.lock();
          return self ? self->more(id, gen, text) : More::kDone;
        },
        [weak, id, serial] {
          if (auto self = weak.lock()) self->forget(id, serial);
        });
    if (auto old = streaming_.find(id); old != streaming_.end()) {
      drop(old->second);
      streaming_.erase(old);
    }
    streaming_.emplace(id, Live{G_INPUT_STREAM(g_object_ref(body)), serial});
    respond_with(request, config_, body, -1, 200, "application/octet-stream", headers);
  }

  struct Live {
    GInputStream* body;  // holds a reference
    std::uint64_t serial;
  };

  // What it still holds is read, then it ends; this route lets go of it.
  static void drop(Live& live) {
    output_body_finish(live.body);
    g_object_unref(live.body);
  }

  // The body has ended. Its reference goes after this turn of the loop, not from inside the body's own call.
  void forget(const std::string& id, std::uint64_t serial) {
    auto it = streaming_.find(id);
    if (it == streaming_.end() || it->second.serial != serial) return;
    g_idle_add_once([](gpointer body) { g_object_unref(body); }, it->second.body);
    streaming_.erase(it);
  }

  More more(const std::string& id, std::uint64_t gen, std::string& text) {
    auto taken = mailbox_->take_more(id, gen);
    using Kind = OutputMailbox::Taken::Kind;
    if (taken.kind == Kind::kNothing) return More::kWait;
    if (taken.kind != Kind::kOutput) return More::kDone;
    text = std::move(taken.data);
    return More::kText;
  }

  void finish_empty(WebKitURISchemeRequest* request) {
    g_autoptr(GBytes) none = g_bytes_new_static("", 0);
    respond(request, config_, none, 204, "application/octet-stream", {{"Cache-Control", "no-store"}});
  }

  const AppConfig& config_;
  std::shared_ptr<OutputMailbox> mailbox_;
  std::unordered_map<std::string, WebKitURISchemeRequest*> parked_;  // main thread; each holds a reference
  std::unordered_map<std::string, Live> streaming_;  // main thread: the bodies still streaming, one a session
  std::uint64_t serial_ = 0;
  std::mutex mu_;                                                    // guards ready_ and scheduled_
  std::set<std::string> ready_;
  bool scheduled_ = false;
};

struct Scheme {
  const AppConfig& config;
  std::shared_ptr<OutputRoute> output;
};

// The session id of an output request (percent-decoded), or empty.
std::string output_request_id(const std::string& uri, const std::string& origin) {
  const std::string prefix = origin + std::string(kOutputPath);
  if (uri.rfind(prefix, 0) != 0) return {};
  std::string rest = uri.substr(prefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  g_autofree char* id = g_uri_unescape_string(rest.c_str(), nullptr);
  if (id == nullptr || !pty::is_valid_event_name(id)) return {};
  return id;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& scheme = *static_cast<const Scheme*>(data);
  const auto& config = scheme.config;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";

  // Only our own host; no way up out of the asset root.
  std::string expected = config.page_origin() + "/";
  bool ours = uri != nullptr && std::string(uri).rfind(expected, 0) == 0;
  if (ours && (path == "/" || path == "/index.html")) scheme.output->reset();
  if (ours && path.rfind(kOutputPath, 0) == 0) {
    if (std::string id = output_request_id(uri, config.page_origin()); !id.empty()) {
      scheme.output->serve(request, id);
      return;
    }
  }
  // When the web process first asks for the page and for its script (the start-up trace's breakdown).
  if (path == "/index.html") startup_mark("page-asked");
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) startup_mark("script-asked");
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

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config,
                           std::shared_ptr<OutputMailbox> output) {
  auto route = std::make_shared<OutputRoute>(config, std::move(output));
  route->start();
  webkit_web_context_register_uri_scheme(context, config.page_scheme.c_str(), &serve, new Scheme{config, route},
                                         [](gpointer p) { delete static_cast<Scheme*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context (the page uses crypto.randomUUID) whose origin may use its own storage.
  webkit_security_manager_register_uri_scheme_as_secure(security, config.page_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.page_scheme.c_str());
}

}  // namespace kavro::gtk
