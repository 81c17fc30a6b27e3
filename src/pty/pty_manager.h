#pragma once
// The host's table of running shells and the five PTY operations the commands map onto.
//
// Threads: write, write_binary, acknowledge, kill and kill_all run on the thread that delivers interface
// calls and never wait for a shell; spawn and resize run on a worker. Each session has a writer, a reader,
// an output pump and an exit watcher thread; the exit watcher alone ends the session (session_end.h): kill
// and kill_all only take it out of the table and ask. The table lock guards map operations only; no path
// holds two locks at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/containment.h"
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

// A shell process on its pseudo terminal, started but not yet a session.
struct StartedShell {
  platform::PtyPair pair;
  std::unique_ptr<platform::Child> child;
  std::unique_ptr<platform::ChildKiller> killer;
  std::unique_ptr<platform::Containment> job;
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
};

// The shell started ahead of the interface's first request, shared with the thread that ends it when no
// request takes it in time.
struct PreparedSlot {
  std::mutex mu;  // guards the two below; nothing slow runs under it
  std::condition_variable cv;
  std::unique_ptr<StartedShell> shell;
  bool gone = true;
};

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

  // Starts the shell the interface is expected to ask for first, so that its start-up (the user's
  // profile scripts, often the slowest part) overlaps the web view's. The first spawn of the same
  // program, arguments and directory (or an empty one) takes it over, resized to its size; anything else
  // discards it, as does a minute without a request. Slow: call it from a worker, once.
  void prepare(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
  Status write(const std::string& id, const std::string& data);
  Status write_binary(const std::string& id, const std::vector<std::uint8_t>& data);
  Status resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  // The interface's terminal has parsed `units` more UTF-16 code units of this session's output.
  // An acknowledgement for an earlier generation under the same id is ignored.
  Status acknowledge(const std::string& id, std::uint64_t gen, std::uint64_t units);
  // The shell's current directory; nullopt when it was removed while the shell was in it. Reads the
  // system's process table: call it from a worker, where holding the last reference to an ended shell's
  // process (whose release reaps it) cannot keep the caller waiting.
  Expected<std::optional<std::string>> working_directory(const std::string& id);
  void kill(const std::string& id);
  void kill_all();
  std::shared_ptr<PtySession> remove_if_generation(const std::string& id, std::uint64_t gen);

  std::size_t session_count() { return table_->size(); }
  // Waits until every thread the service started has ended (the host at exit, and tests).
  bool wait_for_threads(std::chrono::milliseconds timeout) { return threads_->wait_idle(timeout); }
  std::size_t running_threads() { return threads_->running(); }

 private:
  static constexpr std::chrono::seconds kPreparedShellLifetime{60};

  Status queue_input(const std::string& id, std::string bytes);
  Expected<StartedShell> start_shell(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& cwd, platform::PtySize size, const std::string& shell_name);
  Status register_session(const SpawnRequest& r, StartedShell started);
  std::unique_ptr<StartedShell> take_prepared(const SpawnRequest& r);
  static void discard(std::unique_ptr<StartedShell> prepared);

  std::shared_ptr<SessionTable> table_ = std::make_shared<SessionTable>();
  std::shared_ptr<ThreadTracker> threads_ = std::make_shared<ThreadTracker>();
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<platform::PtySystem> pty_system_;
  platform::FileProbe probe_;
  Diagnostics diagnostics_;
  std::vector<std::string> withheld_;

  std::shared_ptr<PreparedSlot> prepared_ = std::make_shared<PreparedSlot>();
};

// The ESC O x cursor keys sent alone become ESC [ x; anything else passes unchanged.
std::string translate_input(const std::string& data);

}  // namespace kavro::pty
