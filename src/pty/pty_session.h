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

  std::unique_ptr<platform::Containment> job;  // absent when containment could not be set up
  std::unique_ptr<platform::ChildKiller> killer;
  // The shell's process, for reading its current directory; absent when the platform exposes none.
  std::shared_ptr<platform::ProcessHandle> process;
  std::shared_ptr<DoneSignal> writer_done;
};

// Closes a session that has left the table: input, writer (at most 250 ms), containment, then the
// pseudo terminal (which ends the reader's stream).
void teardown(PtySession& session);

// The events of one client's sessions. Once the client is replaced they are cut off: nothing of an old page's
// sessions reaches the next page, whose sessions may have the same ids and generations. Thread-safe.
class ClientEvents final : public EventSink {
 public:
  explicit ClientEvents(std::shared_ptr<EventSink> to) : to_(std::move(to)) {}
  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override;
  void on_exit(const std::string& id, std::uint64_t gen) override;
  // Returns once no event is being passed on; none is from then on.
  void cut();

 private:
  std::shared_mutex mu_;  // shared while an event is passed on; the sink underneath never waits
  bool cut_ = false;
  std::shared_ptr<EventSink> to_;
};

// The table of running sessions. Its lock guards map operations only: nothing slow runs under it.
//
// Sessions belong to the client that asked for them: the page. When the page is replaced (reloaded, or its
// web process gone), its sessions leave the table together, and a spawn it asked for that is still
// under way is refused, so the new page finds no shell of the old one under its ids. Once the table is
// closed (the application is exiting), nothing more is admitted.
class SessionTable {
 public:
  enum class Admission { kAdmitted, kIdTaken, kClientGone, kClosed };
  struct Admitted {
    Admission result;
    std::shared_ptr<EventSink> events;  // the client's, when admitted
  };
  // Inserts unless the id is present, the client (none: the current one) is no longer current, or the
  // table is closed.
  Admitted admit(const std::string& id, std::shared_ptr<PtySession> session, std::optional<std::uint64_t> client);
  std::uint64_t current_client();
  // A new client: the old one's events are cut off and its sessions taken out.
  std::vector<std::shared_ptr<PtySession>> begin_client();
  std::shared_ptr<PtySession> remove(const std::string& id);
  // Removes the entry only if it is that session: a newer shell under the same id, of this client or the
  // next, is left alone.
  void remove_session(const std::string& id, const PtySession* session);
  // Takes out every session and admits none from now on.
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

  // `events`: where every client's events go, until the client is replaced.
  explicit SessionTable(std::shared_ptr<EventSink> events)
      : sink_(std::move(events)), events_(std::make_shared<ClientEvents>(sink_)) {}

 private:
  std::vector<std::shared_ptr<PtySession>> take_all_locked();

  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<PtySession>> sessions_;
  std::uint64_t client_ = 1;
  std::shared_ptr<EventSink> sink_;
  std::shared_ptr<ClientEvents> events_;
  bool closed_ = false;
};

}  // namespace kavro::pty
