#pragma once
// The PTY service's events as the page receives them. Output and the session's end wait in the output
// mailbox until the page pulls them (kavro://app/pty/<id>, docs/bridge.md); other host events go through
// the event channel.
#include <cstdint>
#include <memory>
#include <string>

#include "lib/output_mailbox.h"
#include "pty/event_sink.h"

namespace kavro {

// Named events with JSON payloads, to every listener of the page. Thread-safe.
class EventChannel {
 public:
  virtual ~EventChannel() = default;
  // False when the event cannot be delivered.
  virtual bool emit(const std::string& name, std::string payload_json) = 0;
};

class PtyEvents final : public pty::EventSink {
 public:
  explicit PtyEvents(std::shared_ptr<OutputMailbox> mailbox) : mailbox_(std::move(mailbox)) {}

  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override;
  void on_exit(const std::string& id, std::uint64_t gen) override;

 private:
  std::shared_ptr<OutputMailbox> mailbox_;
};

}  // namespace kavro
