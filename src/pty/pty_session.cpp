/*
 * Holds the table of sessions, the gate that their events pass through, and the teardown of a
 * single session. Lookups hand out shared or weak references under the table's lock, so callers
 * work on them after it is released and a session may leave the table meanwhile. Replacing the
 * client swaps the event gate and empties the table in one locked step, then shuts the old gate
 * outside that lock.
 */
#include "pty/pty_session.h"

#include <chrono>
#include <utility>

namespace kavro::pty {

void teardown(PtySession& s) {
  s.input->close();
  s.flow->close();
  // The input is closed first so that the writer can finish. The wait is bounded because a write
  // to a shell that reads nothing could block for long.
  s.writer_done->wait_for(std::chrono::milliseconds(250));
  s.job.reset();
  s.killer.reset();
  s.writer_done.reset();
  // A resize that has already locked its weak reference keeps the master open until it returns.
  s.master.reset();
}

SessionTable::Admitted SessionTable::admit(const std::string& id, std::shared_ptr<PtySession> session,
                                           std::optional<std::uint64_t> client) {
  std::lock_guard lock(mu_);
  if (closed_) return {Admission::kClosed, nullptr};
  // A request without a client skips this test and joins the current one.
  if (client && *client != client_) return {Admission::kClientGone, nullptr};
  if (!sessions_.try_emplace(id, std::move(session)).second) return {Admission::kIdTaken, nullptr};
  return {Admission::kAdmitted, events_};
}

std::uint64_t SessionTable::current_client() {
  std::lock_guard lock(mu_);
  return client_;
}

bool ClientEvents::on_output(const std::string& id, std::uint64_t gen, std::string text) {
  // Shared, so sessions do not hold each other up, while cut needs the lock alone and therefore
  // waits for events in progress.
  std::shared_lock lock(mu_);
  return !cut_ && to_->on_output(id, gen, std::move(text));
}

void ClientEvents::on_exit(const std::string& id, std::uint64_t gen) {
  std::shared_lock lock(mu_);
  if (!cut_) to_->on_exit(id, gen);
}

void ClientEvents::cut() {
  std::unique_lock lock(mu_);
  cut_ = true;
}

std::vector<std::shared_ptr<PtySession>> SessionTable::begin_client() {
  std::shared_ptr<ClientEvents> old;
  std::vector<std::shared_ptr<PtySession>> sessions;
  {
    std::lock_guard lock(mu_);
    ++client_;
    // Changed together with client_ under one lock, so a concurrent admit gets either the old
    // client's gate and is taken out here, or is judged against the new client.
    old = std::exchange(events_, std::make_shared<ClientEvents>(sink_));
    sessions = take_all_locked();
  }
  // Outside the table's lock: it waits for an event being passed on.
  old->cut();
  return sessions;
}

void SessionTable::remove_session(const std::string& id, const PtySession* session) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it != sessions_.end() && it->second.get() == session) sessions_.erase(it);
}

std::vector<std::shared_ptr<PtySession>> SessionTable::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  return take_all_locked();
}

std::shared_ptr<PtySession> SessionTable::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto s = std::move(it->second);
  sessions_.erase(it);
  return s;
}

std::vector<std::shared_ptr<PtySession>> SessionTable::take_all_locked() {
  std::vector<std::shared_ptr<PtySession>> out;
  out.reserve(sessions_.size());
  // Leaves null pointers in the map, which is why it is cleared before the lock is released.
  for (auto& [id, s] : sessions_) out.push_back(std::move(s));
  sessions_.clear();
  return out;
}

std::shared_ptr<InputQueue> SessionTable::input_of(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second->input;
}

std::shared_ptr<FlowControl> SessionTable::flow_of(const std::string& id, std::uint64_t gen) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  // A known id with another gen counts as not found, so old acknowledgements cannot credit a newer
  // shell's output.
  return it == sessions_.end() || it->second->gen != gen ? nullptr : it->second->flow;
}

std::optional<std::weak_ptr<LockedMaster>> SessionTable::master_of(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  return std::weak_ptr<LockedMaster>(it->second->master);
}

std::shared_ptr<platform::ProcessHandle> SessionTable::process_of(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second->process;
}

std::size_t SessionTable::size() {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

std::vector<std::shared_ptr<FlowControl>> SessionTable::flows() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<FlowControl>> out;
  out.reserve(sessions_.size());
  for (auto& [id, s] : sessions_) out.push_back(s->flow);
  return out;
}

}  // namespace kavro::pty
