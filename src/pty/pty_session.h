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

// The master behind its own lock: one resize at a time. The session holds the owning reference; a
// resize holds a weak one until it runs, so teardown is never held up by a queued resize.
struct LockedMaster {
  std::mutex mu;
  std::unique_ptr<platform::MasterPty> pty;
};

// One running shell. Threads of the session (writer, reader, pump, exit watcher) hold what they need
// themselves; the session holds what teardown must close.
struct PtySession {
  std::unique_ptr<platform::Containment> job;  // absent when containment could not be set up
  std::shared_ptr<DoneSignal> writer_done;
  std::shared_ptr<InputQueue> input;
  std::unique_ptr<platform::ChildKiller> killer;
  std::shared_ptr<LockedMaster> master;
  std::uint64_t gen = 0;
  std::shared_ptr<FlowControl> flow;  // shared with the reader, the pump and the exit watcher
};

// Closes a session that has left the table: input, writer (at most 250 ms), containment, then the
// pseudo terminal (which ends the reader's stream).
void teardown(std::unique_ptr<PtySession> session);

// The table of running sessions. Its lock guards map operations only: nothing slow runs under it.
class SessionTable {
 public:
  // Inserts unless the id is present; on a clash `session` stays with the caller.
  bool insert_if_absent(const std::string& id, std::unique_ptr<PtySession>& session);
  std::unique_ptr<PtySession> remove(const std::string& id);
  // Removes only the session of that generation: a newer shell under the same id is left alone.
  std::unique_ptr<PtySession> remove_if_generation(const std::string& id, std::uint64_t gen);
  std::vector<std::unique_ptr<PtySession>> take_all();
  std::shared_ptr<InputQueue> input_of(const std::string& id);
  // The flow control of the session of that generation, if it is running.
  std::shared_ptr<FlowControl> flow_of(const std::string& id, std::uint64_t gen);
  // Empty when the id is unknown.
  std::optional<std::weak_ptr<LockedMaster>> master_of(const std::string& id);
  std::size_t size();

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::unique_ptr<PtySession>> sessions_;
};

}  // namespace kavro::pty
