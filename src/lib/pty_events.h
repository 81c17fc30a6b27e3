#pragma once
// The PTY service's events as the page receives them: "pty-output-<id>" {gen, data} and "pty-exit-<id>"
// {gen}. Only here are they named and encoded; the channel underneath carries any named JSON event.
#include <cstdint>
#include <memory>
#include <string>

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
  explicit PtyEvents(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}

  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override;
  void on_exit(const std::string& id, std::uint64_t gen) override;

 private:
  std::shared_ptr<EventChannel> channel_;
};

}  // namespace kavro
