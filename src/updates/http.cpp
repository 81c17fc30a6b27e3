/*
 * Turns a status code, a byte count or a duration into text for messages. The size and duration
 * functions pick the largest unit that divides the value exactly, so no text is rounded.
 */
#include "updates/http.h"

#include <map>

namespace kavro::updates {

// A code that is not in the table comes back as the bare number, so 299 gives "299" while 404
// gives "404 Not Found".
std::string status_text(long status) {
  static const std::map<long, const char*> kReasons{
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {425, "Too Early"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {511, "Network Authentication Required"}};
  const auto it = kReasons.find(status);
  return it == kReasons.end() ? std::to_string(status) : std::to_string(status) + " " + it->second;
}

// 268435456 is 256 times 1048576 and gives "256 MiB"; 1572864 is not a whole number of MiB and
// gives "1536 KiB"; 1536 gives "1536 bytes". The lower bounds keep 0, which divides evenly by
// everything, at "0 bytes".
std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  constexpr std::uint64_t kKiB = 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// 90000 ms is not a whole number of minutes and gives "90 seconds"; 1500 ms gives "1500
// milliseconds". Zero falls through to "0 milliseconds". Callers may pass seconds, which convert
// to milliseconds without loss.
std::string duration_text(std::chrono::milliseconds duration) {
  const auto count = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  const long long ms = duration.count();
  if (ms >= 60'000 && ms % 60'000 == 0) return count(ms / 60'000, "minute");
  if (ms >= 1000 && ms % 1000 == 0) return count(ms / 1000, "second");
  return count(ms, "millisecond");
}

}  // namespace kavro::updates
