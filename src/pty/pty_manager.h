#pragma once
// The host's table of running shells and the five PTY operations the commands map onto.
//
// Threads: write, write_binary and kill run on the thread that delivers interface calls and never wait
// for a shell; spawn and resize run on a worker. Each session has a writer, a reader, an output pump and an
// exit watcher thread; kill and kill_all hand termination/teardown to threads of their own. The table lock
// guards map operations only; no path holds two locks at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_probe.h"
#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/pty_session.h"
#include "pty/thread_tracker.h"
#include "util/expected.h"

namespace kavro::pty {

struct SpawnRequest {
  std::string id;
  std::uint64_t gen = 0;
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::uint16_t cols = 80;  // already raised to at least 2
  std::uint16_t rows = 24;
};

using Diagnostics = std::function<void(const std::string& line)>;

// Writes one line to standard error in a single call, so lines from different threads never mix.
void write_stderr_line(const std::string& line);

class PtyManager {
 public:
  PtyManager(std::shared_ptr<EventSink> events, std::shared_ptr<platform::PtySystem> pty_system,
             platform::FileProbe probe, Diagnostics diagnostics = write_stderr_line);
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  // Variables the host set for itself (its rendering choice): shells get the environment without them.
  // Called once, before the first spawn.
  void withhold_from_shells(std::vector<std::string> names) { withheld_ = std::move(names); }

  Status spawn(const SpawnRequest& request);
  Status write(const std::string& id, const std::string& data);
  Status write_binary(const std::string& id, const std::vector<std::uint8_t>& data);
  Status resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  // The interface's terminal has parsed `units` more UTF-16 code units of this session's output.
  // An acknowledgement for an earlier generation under the same id is ignored.
  Status acknowledge(const std::string& id, std::uint64_t gen, std::uint64_t units);
  void kill(const std::string& id);
  void kill_all();
  std::unique_ptr<PtySession> remove_if_generation(const std::string& id, std::uint64_t gen);

  std::size_t session_count() { return table_->size(); }
  // Waits until every thread the service started has ended (the host at exit, and tests).
  bool wait_for_threads(std::chrono::milliseconds timeout) { return threads_->wait_idle(timeout); }
  std::size_t running_threads() { return threads_->running(); }

 private:
  Status queue_input(const std::string& id, std::string bytes);

  std::shared_ptr<SessionTable> table_ = std::make_shared<SessionTable>();
  std::shared_ptr<ThreadTracker> threads_ = std::make_shared<ThreadTracker>();
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<platform::PtySystem> pty_system_;
  platform::FileProbe probe_;
  Diagnostics diagnostics_;
  std::vector<std::string> withheld_;
};

// The ESC O x cursor keys sent alone become ESC [ x; anything else passes unchanged.
std::string translate_input(const std::string& data);

}  // namespace kavro::pty
