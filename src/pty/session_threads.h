#pragma once
// The per-session threads that carry input and output; the thread that ends a session is in session_end.h.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/pty_manager.h"
#include "pty/pty_session.h"
#include "pty/session_end.h"
#include "pty/sync.h"

namespace kavro::pty {

struct WriterContext {
  std::string id;
  std::unique_ptr<platform::PtyWriter> writer;
  std::shared_ptr<InputQueue> input;
  std::shared_ptr<DoneSignal> done;
  Diagnostics diagnostics;
};
void run_writer(WriterContext ctx);

struct ReaderContext {
  std::shared_ptr<EventSink> events;
  std::string id;
  std::uint64_t gen = 0;
  std::unique_ptr<platform::PtyReader> reader;
  std::shared_ptr<SessionEnd> end;
  std::shared_ptr<FlowControl> flow;
};
// Reads until the stream ends, hands the text to the output pump, then reports the end (session_end.h).
void run_reader(ReaderContext ctx);

}  // namespace kavro::pty
