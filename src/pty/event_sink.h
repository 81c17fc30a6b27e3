#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::pty {

// Where the PTY service sends what its sessions print and when they end. The application's sink names the
// events and encodes them for the page; tests record them. Called from session threads concurrently:
// implementations are thread-safe.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // The next piece of a session's output (never empty); false when it cannot be delivered.
  virtual bool on_output(const std::string& id, std::uint64_t gen, std::string text) = 0;
  // The session's last event. A failure to deliver it changes nothing.
  virtual void on_exit(const std::string& id, std::uint64_t gen) = 0;
};

// Event names are letters, digits, "-", "/", ":" and "_" (ASCII), and not empty.
bool is_valid_event_name(std::string_view name);

// A session id becomes part of its events' names, so it keeps to their characters.
inline bool is_valid_session_id(std::string_view id) { return id.empty() || is_valid_event_name(id); }

}  // namespace kavro::pty
