#pragma once
// The one HTTP operation the update service needs: a bounded GET over https. Blocking; runs on the
// calling (worker) thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace kavro::updates {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::uint64_t max_bytes = 0;            // a longer body fails the request
  std::chrono::milliseconds timeout{0};   // whole request; 0: none
  // Fails when less than `min_rate` bytes a second arrive over `rate_window` (whole seconds); 0: never. A
  // request with a rate names both of its limits in its error texts, a download's terms for the user.
  std::uint64_t min_rate = 0;
  std::chrono::seconds rate_window{0};
  bool https_only = true;                 // redirects included
  std::string body_name = "response";     // names the body in the size-limit error
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A network failure or an oversized body is an error; any HTTP status is a response.
using HttpGet = std::function<Expected<HttpResponse>(const HttpRequest&)>;

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::string extra_ca_file;  // trusted besides the system's store; only test builds set it
  // Once set, a request in flight ends within about a second and new ones fail: the program is ending.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// libcurl, https only (redirects too), the system's certificate store.
HttpGet curl_http_get(HttpOptions options);

// "404 Not Found": the code and its standard reason phrase (HTTP/2 sends none of its own).
std::string status_text(long status);

// "256 MiB"
std::string byte_size_text(std::uint64_t bytes);

// "30 minutes", "1 minute", "90 seconds", "1 second"
std::string duration_text(std::chrono::milliseconds duration);

}  // namespace kavro::updates
