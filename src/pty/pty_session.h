#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/containment.h"
#include "platform/pseudo_terminal.h"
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

// The table of running sessions. Its lock guards map operations only: nothing slow runs under it.
class SessionTable {
 public:
  // Inserts unless the id is present.
  bool insert_if_absent(const std::string& id, std::shared_ptr<PtySession> session);
  std::shared_ptr<PtySession> remove(const std::string& id);
  // Removes only the session of that generation: a newer shell under the same id is left alone.
  std::shared_ptr<PtySession> remove_if_generation(const std::string& id, std::uint64_t gen);
  std::vector<std::shared_ptr<PtySession>> take_all();
  std::shared_ptr<InputQueue> input_of(const std::string& id);
  // The flow control of the session of that generation, if it is running.
  std::shared_ptr<FlowControl> flow_of(const std::string& id, std::uint64_t gen);
  // Empty when the id is unknown.
  std::optional<std::weak_ptr<LockedMaster>> master_of(const std::string& id);
  // Null when the id is unknown or its platform exposes no process.
  std::shared_ptr<platform::ProcessHandle> process_of(const std::string& id);
  std::size_t size();

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<PtySession>> sessions_;
};

}  // namespace kavro::pty
