#pragma once
// The host's table of running shells and the five PTY operations the commands map onto.
//
// Threads: write, write_binary, acknowledge, kill, new_client, held, attach, can_checkpoint and kill_all run on the thread that delivers
// interface calls and never wait for a shell; spawn and resize run on a worker. Each session has a writer, a reader,
// an output pump and an exit watcher thread; a replaced page's sessions have one more, which waits out their
// grace period; the exit watcher alone ends the session (session_end.h): kill
// and kill_all only take it out of the table and ask. The table lock guards map operations only and is never
// held with another; the one nesting is a session's stream lock around the mailbox's (session_stream.h).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/containment.h"
#include "platform/file_probe.h"
#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/pty_session.h"
#include "pty/session_stream.h"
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
  // Absent or true: the shell starts with the product's integration (shell_integration.h).
  std::optional<bool> integration;
  // The client (page) that asked, as current_client() named it when the call came; none: the current one.
  std::optional<std::uint64_t> client;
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
  bool integration = true;  // as asked for; the shell may have none anyway (no integration for it)
};

// The shell started ahead of the interface's first request, shared with the thread that ends it when no
// request takes it in time.
struct PreparedSlot {
  std::mutex mu;  // guards the three below; nothing slow runs under it
  std::condition_variable cv;
  std::unique_ptr<StartedShell> shell;
  bool gone = true;
  bool closed = false;  // the application is exiting: nothing more is kept
};

// A session the host holds for no page.
struct HeldSession {
  std::string id;
  bool ended = false;
};

// Which page's held sessions the grace period is running for; the thread that waits it out reads it.
struct GraceSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t client = 0;
  bool closed = false;  // the application is exiting
};

// Writes one line to standard error in a single call, so lines from different threads never mix.
void write_stderr_line(const std::string& line);

class PtyManager {
 public:
  PtyManager(std::shared_ptr<EventSink> events, std::shared_ptr<platform::PtySystem> pty_system,
             platform::FileProbe probe, Diagnostics diagnostics = write_stderr_line);
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  // The environment shells start from ("NAME=value" entries): the one the program was started with, so that
  // nothing the host set for itself (its rendering choice) or GTK changed reaches them. Without it, the
  // host's own at each spawn. Called once, before the first spawn.
  void set_base_environment(std::vector<std::string> env) { base_environment_ = std::move(env); }

  Status spawn(const SpawnRequest& request);

  // Starts the shell the interface is expected to ask for first, so that its start-up (the user's
  // profile scripts, often the slowest part) overlaps the web view's. The first spawn of the same
  // program, arguments and directory (or an empty one), asking for integration, takes it over, resized to its size; anything else
  // discards it, as does a minute without a request. Slow: call it from a worker, once.
  void prepare(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);
  Status write(const std::string& id, const std::string& data);
  Status write_binary(const std::string& id, const std::vector<std::uint8_t>& data);
  Status resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  // The interface's terminal has parsed `units` more UTF-16 code units of this session's output.
  // An acknowledgement for an earlier generation under the same id is ignored.
  Status acknowledge(const std::string& id, std::uint64_t gen, std::uint64_t units);
  // A key was pressed: for `how_long`, every session's output flows in the narrow window, so the echoes
  // of the keys that follow wait behind little (flow_control.h).
  void typing(std::chrono::milliseconds how_long);
  void typing_ended();
  // The shell's current directory; nullopt when it was removed while the shell was in it. Reads the
  // system's process table: call it from a worker, where holding the last reference to an ended shell's
  // process (whose release reaps it) cannot keep the caller waiting.
  Expected<std::optional<std::string>> working_directory(const std::string& id);
  // The command name of the program the terminal runs in its foreground, other than the shell itself;
  // nothing while the shell has the terminal (at its prompt) or where the platform cannot tell.
  Expected<std::optional<std::string>> foreground_program(const std::string& id);
  void kill(const std::string& id);
  // The page that the sessions belong to (their client) is gone: each of them is held for the next page
  // (its output goes into its journal, session_stream.h), a spawn it asked for that is still under way is
  // refused, and what the next page has not taken back after the grace period ends. The prepared shell stays
  // for the next page.
  void new_client();
  // The sessions held for no page. Never waits.
  std::vector<HeldSession> held();
  // Binds held session `id` to the current page's generation `gen`; its stream for that generation (whose
  // mailbox stream the caller has opened) starts at `offset`. Never waits.
  Expected<SessionStream::Replay> attach(const std::string& id, std::uint64_t gen, std::uint64_t offset);
  // The page's text of session (id, gen) holds its stream up to `offset`: the journal keeps what follows. On
  // the scrollback writer's thread, once that text is on disk; never waits.
  // False when the session is not that generation (or not running) any more.
  bool checkpoint(const std::string& id, std::uint64_t gen, std::uint64_t offset, std::uint64_t stamp = 0);
  // Whether checkpoint would take these now. Never waits.
  bool can_checkpoint(const std::string& id, std::uint64_t gen, std::uint64_t offset);
  // Sessions whose checkpoint is on disk tell `changed` (from their pump, so it only queues) when their
  // journal has more for its file; journal_change gives it (the journal writer's thread). Set before the
  // first spawn.
  void set_journal_listener(std::function<void(const std::string& id)> changed) { journal_changed_ = std::move(changed); }
  std::optional<SessionStream::JournalChange> journal_change(const std::string& id);
  // For tests: a shorter grace period and journal bound.
  void set_hold_grace(std::chrono::milliseconds grace) { hold_grace_ = grace; }
  void set_journal_bound(std::size_t bytes) { journal_bound_ = bytes; }
  std::uint64_t current_client() { return table_->current_client(); }
  // The application is exiting: every session ends, and nothing starts from now on (a spawn or a
  // preparation still under way is ended as soon as its shell runs).
  void kill_all();

  std::size_t session_count() { return table_->size(); }
  // Waits until every thread the service started has ended (the host at exit, and tests).
  bool wait_for_threads(std::chrono::milliseconds timeout) { return threads_->wait_idle(timeout); }

 private:
  static constexpr std::chrono::seconds kPreparedShellLifetime{60};
  // How long the sessions of a replaced page wait for the new page to take them back, from its load.
  static constexpr std::chrono::seconds kHoldGrace{30};

  Status queue_input(const std::string& id, std::string bytes);
  Expected<StartedShell> start_shell(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& cwd, platform::PtySize size, const std::string& shell_name,
                                     bool integration);
  Status register_session(const SpawnRequest& r, StartedShell started);
  std::unique_ptr<StartedShell> take_prepared(const SpawnRequest& r);
  static void discard(std::unique_ptr<StartedShell> prepared);

  std::shared_ptr<SessionTable> table_;
  std::shared_ptr<ThreadTracker> threads_ = std::make_shared<ThreadTracker>();
  std::shared_ptr<platform::PtySystem> pty_system_;
  platform::FileProbe probe_;
  Diagnostics diagnostics_;
  std::optional<std::vector<std::string>> base_environment_;

  std::shared_ptr<PreparedSlot> prepared_ = std::make_shared<PreparedSlot>();
  std::shared_ptr<GraceSlot> grace_ = std::make_shared<GraceSlot>();
  std::chrono::milliseconds hold_grace_ = kHoldGrace;
  std::size_t journal_bound_ = kJournalBound;
  std::function<void(const std::string& id)> journal_changed_;
};

}  // namespace kavro::pty
