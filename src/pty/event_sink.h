#pragma once
#include <string>
#include <string_view>

namespace kavro::pty {

// Where the PTY service sends its events. The application framework supplies the real one; tests record.
// Called from session threads concurrently: implementations are thread-safe.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends a named event with a JSON payload to every listener; false when it cannot be delivered.
  virtual bool emit(const std::string& event, std::string payload_json) = 0;
};

// Event names are letters, digits, "-", "/", ":" and "_" (ASCII), and not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace kavro::pty
