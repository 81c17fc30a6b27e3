#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/containment.h"
#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/flow_control.h"
#include "pty/session_stream.h"
#include "pty/sync.h"

namespace kavro::pty {

class SessionEnd;

// The master behind its own lock: one resize at a time. The session holds the owning reference; a
// resize holds a weak one until it runs, so teardown is never held up by a queued resize.
struct LockedMaster {
  std::mutex mu;
  std::unique_ptr<platform::MasterPty> pty;
};

// One running shell, shared by the table (while it is listed) and the thread that ends it. Commands reach
// the first four; only the session's end touches the rest (session_end.h).
struct PtySession {
  std::uint64_t gen = 0;
  std::shared_ptr<InputQueue> input;
  std::shared_ptr<LockedMaster> master;
  std::shared_ptr<FlowControl> flow;  // shared with the reader and the pump
  std::shared_ptr<SessionEnd> end;
  std::shared_ptr<SessionStream> stream;  // where the pump and the exit watcher send, and the journal

  std::unique_ptr<platform::Containment> job;  // absent when containment could not be set up
  std::unique_ptr<platform::ChildKiller> killer;
  // The shell's process, for reading its current directory; absent when the platform exposes none.
  std::shared_ptr<platform::ProcessHandle> process;
  std::shared_ptr<DoneSignal> writer_done;
};

// Closes a session that has left the table: input, writer (at most 250 ms), containment, then the
// pseudo terminal (which ends the reader's stream).
void teardown(PtySession& session);

// The table of running sessions. Its lock guards map operations only: nothing slow runs under it.
//
// Sessions belong to the client that asked for them: the page. When the page is replaced (reloaded, or its
// web process gone), its sessions stay and are held for the next page, which takes them back by id (attach)
// or ends them; a spawn the old page asked for that is still under way is refused. A held session whose shell
// ends leaves the running sessions but stays held, with its end, until it is taken back or let go. Once the
// table is closed (the application is exiting), nothing more is admitted or held.
class SessionTable {
 public:
  enum class Admission { kAdmitted, kIdTaken, kClientGone, kClosed };
  // Inserts unless the id is running for the page, the client (none: the current one) is no longer current,
  // or the table is closed. A session held under the id is let go: the page that starts a shell there does
  // not take it back (one that knows nothing of held sessions neither). `replaced` is that one, to be ended.
  Admission admit(const std::string& id, std::shared_ptr<PtySession> session, std::optional<std::uint64_t> client,
                  std::shared_ptr<PtySession>* replaced = nullptr);
  std::uint64_t current_client();
  // A new client: every session of the table is held for it; their streams, to be told.
  std::vector<std::shared_ptr<SessionStream>> begin_client();
  // The held sessions' ids and streams.
  std::vector<std::pair<std::string, std::shared_ptr<SessionStream>>> held();
  std::shared_ptr<SessionStream> held_stream(const std::string& id);
  // The running session's stream, held or not.
  std::shared_ptr<SessionStream> stream_of(const std::string& id);
  // The held session's stream is bound to generation `gen` now: it is no longer held.
  void claim(const std::string& id, const SessionStream* stream, std::uint64_t gen);
  // Lets go of every held session of client `client` or an earlier one: the running ones, to be ended.
  std::vector<std::shared_ptr<PtySession>> release_held(std::uint64_t client);
  // Takes the id out of the running and the held sessions.
  std::shared_ptr<PtySession> remove(const std::string& id);
  // Removes the entry only if it is that session: a newer shell under the same id, of this client or the
  // next, is left alone.
  void remove_session(const std::string& id, const PtySession* session);
  // Takes out every session, held ones too, and admits none from now on.
  std::vector<std::shared_ptr<PtySession>> close();
  std::shared_ptr<InputQueue> input_of(const std::string& id);
  // The flow control of the session of that generation, if it is running.
  std::shared_ptr<FlowControl> flow_of(const std::string& id, std::uint64_t gen);
  // Empty when the id is unknown.
  std::optional<std::weak_ptr<LockedMaster>> master_of(const std::string& id);
  // Null when the id is unknown or its platform exposes no process.
  std::shared_ptr<platform::ProcessHandle> process_of(const std::string& id);
  std::size_t size();
  std::vector<std::shared_ptr<FlowControl>> flows();
  // Where the sessions' streams send what the page is to get.
  const std::shared_ptr<EventSink>& sink() const { return sink_; }

  explicit SessionTable(std::shared_ptr<EventSink> events) : sink_(std::move(events)) {}

 private:
  struct Held {
    std::shared_ptr<SessionStream> stream;
    std::uint64_t client = 0;  // the last client it was held for
  };
  std::vector<std::shared_ptr<PtySession>> take_all_locked();

  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<PtySession>> sessions_;
  std::unordered_map<std::string, Held> held_;
  std::uint64_t client_ = 1;
  const std::shared_ptr<EventSink> sink_;
  bool closed_ = false;
};

}  // namespace kavro::pty
