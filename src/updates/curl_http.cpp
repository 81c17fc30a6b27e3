/*
 * Performs GET requests with libcurl, each on an easy handle of its own. The factory reads the
 * extra CA file once and returns a closure; calling it configures a handle, blocks in
 * curl_easy_perform and turns curl's result into a response or an error text. During the transfer
 * two callbacks report through structs on the closure's stack: write_body collects the body in
 * Sink, and on_progress watches the stop flag and the rate in Progress. Either can end the
 * transfer, and what they leave behind tells the later checks why.
 */
#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "updates/http.h"

namespace kavro::updates {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The static makes curl's global set-up run once, even when several threads arrive together. A
// failure is remembered too and not tried again.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Sink {
  std::string body;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
};

// Returning anything but the number of bytes offered makes curl fail the transfer, with a general
// write error; too_large records the real reason. A body of exactly max_bytes passes: with a limit
// of 100 and 90 held, 10 more are taken and 11 are refused. A limit of 0 means none.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->max_bytes != 0 && sink->body.size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // curl ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The system's store and the extra file in one PEM blob, so the extra CA is trusted in addition.
Expected<std::string> combined_ca_bundle(const std::string& extra_file) {
  auto extra = read_file(extra_file);
  if (!extra) return Error{"cannot read the CA file " + extra_file};
  std::string blob;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // A system store that is unknown or unreadable counts as empty, leaving the extra CA alone in
  // the blob; only the extra file is required.
  if (info != nullptr && info->cainfo != nullptr) blob = read_file(info->cainfo).value_or("");
  // The newline keeps the first line of the extra PEM on its own when the store does not end with
  // one.
  blob += "\n" + *extra;
  return blob;
}

// Looked at by curl at least once a second, also while nothing arrives: the program's stop, and the
// minimum rate over each window (curl's own low-speed limit and its time limit end with one error code,
// which would not tell the user which was reached).
struct Progress {
  using Clock = std::chrono::steady_clock;
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t min_rate = 0;
  std::chrono::seconds window{0};
  Clock::time_point window_start = Clock::now();
  curl_off_t bytes_at_window_start = 0;
  bool too_slow = false;
};

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* p = static_cast<Progress*>(user);
  if (p->stop != nullptr && p->stop->load()) return 1;
  if (p->min_rate == 0) return 0;
  const auto now = Progress::Clock::now();
  const auto elapsed = std::chrono::duration<double>(now - p->window_start).count();
  if (elapsed < static_cast<double>(p->window.count())) return 0;
  if (static_cast<double>(received - p->bytes_at_window_start) < static_cast<double>(p->min_rate) * elapsed) {
    p->too_slow = true;
    return 1;
  }
  p->window_start = now;
  p->bytes_at_window_start = received;
  return 0;
}

constexpr const char* kStopped = "The program is ending";

}  // namespace

// A CA file that cannot be read does not fail here: the error is stored and returned by each
// request. The blob sits behind a shared pointer, so copies of the returned function share it.
HttpGet curl_http_get(HttpOptions options) {
  std::shared_ptr<const Expected<std::string>> ca_blob;
  if (!options.extra_ca_file.empty()) {
    ca_blob = std::make_shared<const Expected<std::string>>(combined_ca_bundle(options.extra_ca_file));
  }
  return [options = std::move(options), ca_blob](const HttpRequest& request) -> Expected<HttpResponse> {
    if (!curl_ready()) return Error{"the HTTP client could not be initialised"};
    if (ca_blob && !ca_blob->ok()) return Error{ca_blob->error()};
    if (options.stop && options.stop->load()) return Error{kStopped};
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return Error{"the HTTP client could not be initialised"};
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // curl keeps a pointer to this list instead of copying it, so the list has to live until the
    // transfer is over.
    headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    Sink sink;
    sink.max_bytes = request.max_bytes;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // The worker thread must not be interrupted by curl's alarm-based DNS timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Redirects get the same list as the first URL, so an https-only request cannot be led on to
    // plain http.
    const char* protocols = request.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Both values are needed: with a window of zero the rate would be judged over no time at all.
    const bool rated = request.min_rate > 0 && request.rate_window.count() > 0;
    Progress progress;
    progress.stop = options.stop.get();
    if (rated) {
      progress.min_rate = request.min_rate;
      progress.window = request.rate_window;
    }
    // This stops a body whose announced length is already too big; the sink's own count covers one
    // that comes without a length.
    if (request.max_bytes != 0) {
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // curl leaves progress calls off by default, so a request with neither a stop flag nor a rate
    // goes without them.
    if (options.stop || rated) {
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (ca_blob) {
      // The cast only satisfies the field's type. CURL_BLOB_COPY has curl take its own copy, so
      // this local struct may end with the block.
      curl_blob blob{const_cast<char*>(ca_blob->value().data()), ca_blob->value().size(), CURL_BLOB_COPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode code = curl_easy_perform(c);
    // Comes before the general error check because the sink's refusal reaches us as a plain write
    // error, whose text would not mention the limit.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return Error{"The " + request.body_name + " is larger than the limit of " + byte_size_text(request.max_bytes)};
    }
    // The callback's abort has one code for both of its reasons. The stop is asked about first, so
    // an ending program is not reported as a slow download.
    if (code == CURLE_ABORTED_BY_CALLBACK && options.stop && options.stop->load()) return Error{kStopped};
    if (code == CURLE_ABORTED_BY_CALLBACK && progress.too_slow) {
      return Error{"The " + request.body_name + " was too slow: less than " + byte_size_text(request.min_rate) +
                   " a second over " + duration_text(request.rate_window)};
    }
    // A connection that never came is curl's own timeout, with its own text.
    double transfer_began = 0;
    curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME, &transfer_began);
    if (code == CURLE_OPERATION_TIMEDOUT && rated && transfer_began > 0) {
      return Error{"The " + request.body_name + " did not finish within " + duration_text(request.timeout)};
    }
    if (code != CURLE_OK) {
      std::string text = curl_easy_strerror(code);
      // curl does not fill the buffer for every error; it was zeroed above, so an empty one adds
      // nothing.
      if (error_buffer[0] != '\0') text += std::string(": ") + error_buffer;
      return Error{text};
    }
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    return response;
  };
}

}  // namespace kavro::updates
