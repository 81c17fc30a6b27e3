#pragma once
// The per-session threads that carry output and notice a shell's end.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/pty_manager.h"
#include "pty/pty_session.h"
#include "pty/sync.h"
#include "pty/thread_tracker.h"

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
  std::unique_ptr<platform::PtyReader> reader;
  std::shared_ptr<std::atomic<std::uint64_t>> output_bytes;
  std::shared_ptr<SessionTable> table;
  std::uint64_t gen = 0;
  std::shared_ptr<FlowControl> flow;
};
void run_reader(ReaderContext ctx);

struct ExitWatchContext {
  std::shared_ptr<SessionTable> table;
  std::string id;
  std::uint64_t gen = 0;
  std::unique_ptr<platform::Child> child;
  std::shared_ptr<std::atomic<std::uint64_t>> output_bytes;
  std::shared_ptr<FlowControl> flow;
};
void run_exit_watcher(ExitWatchContext ctx);

}  // namespace kavro::pty
