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

SessionTable::Admission SessionTable::admit(const std::string& id, std::shared_ptr<PtySession> session,
                                            std::optional<std::uint64_t> client, std::shared_ptr<PtySession>* replaced) {
  std::lock_guard lock(mu_);
  if (closed_) return Admission::kClosed;
  if (client && *client != client_) return Admission::kClientGone;
  if (auto held = held_.find(id); held != held_.end()) {
    auto running = sessions_.find(id);
    if (running != sessions_.end() && running->second->stream == held->second.stream) {
      if (replaced != nullptr) *replaced = std::move(running->second);
      sessions_.erase(running);
    }
    held_.erase(held);
  }
  if (!sessions_.try_emplace(id, std::move(session)).second) return Admission::kIdTaken;
  return Admission::kAdmitted;
}

std::uint64_t SessionTable::current_client() {
  std::lock_guard lock(mu_);
  return client_;
}

std::vector<std::shared_ptr<SessionStream>> SessionTable::begin_client() {
  std::lock_guard lock(mu_);
  ++client_;
  std::vector<std::shared_ptr<SessionStream>> streams;
  for (auto& [id, s] : sessions_) {
    held_[id] = Held{s->stream, client_};
    streams.push_back(s->stream);
  }
  for (auto& [id, h] : held_) h.client = client_;
  return streams;
}

std::vector<std::pair<std::string, std::shared_ptr<SessionStream>>> SessionTable::held() {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, std::shared_ptr<SessionStream>>> out;
  out.reserve(held_.size());
  for (auto& [id, h] : held_) out.emplace_back(id, h.stream);
  return out;
}

std::shared_ptr<SessionStream> SessionTable::held_stream(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = held_.find(id);
  return it == held_.end() ? nullptr : it->second.stream;
}

std::shared_ptr<SessionStream> SessionTable::stream_of(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second->stream;
}

void SessionTable::claim(const std::string& id, const SessionStream* stream, std::uint64_t gen) {
  std::lock_guard lock(mu_);
  auto it = held_.find(id);
  if (it != held_.end() && it->second.stream.get() == stream) held_.erase(it);
  auto running = sessions_.find(id);
  if (running != sessions_.end() && running->second->stream.get() == stream) running->second->gen = gen;
}

std::vector<std::shared_ptr<PtySession>> SessionTable::release_held(std::uint64_t client) {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<PtySession>> out;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.client > client) {
      ++it;
      continue;
    }
    auto running = sessions_.find(it->first);
    if (running != sessions_.end() && running->second->stream == it->second.stream) {
      out.push_back(std::move(running->second));
      sessions_.erase(running);
    }
    it = held_.erase(it);
  }
  return out;
}

void SessionTable::remove_session(const std::string& id, const PtySession* session) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it != sessions_.end() && it->second.get() == session) sessions_.erase(it);
}

std::vector<std::shared_ptr<PtySession>> SessionTable::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  held_.clear();
  return take_all_locked();
}

std::shared_ptr<PtySession> SessionTable::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  held_.erase(id);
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
