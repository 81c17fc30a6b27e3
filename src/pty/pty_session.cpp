#include "pty/pty_session.h"

#include <chrono>

namespace kavro::pty {

void teardown(PtySession& s) {
  s.input->close();
  s.flow->close();
  s.writer_done->wait_for(std::chrono::milliseconds(250));
  s.job.reset();
  s.killer.reset();
  s.writer_done.reset();
  s.master.reset();
}

bool SessionTable::insert_if_absent(const std::string& id, std::shared_ptr<PtySession> session) {
  std::lock_guard lock(mu_);
  return sessions_.try_emplace(id, std::move(session)).second;
}

std::shared_ptr<PtySession> SessionTable::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto s = std::move(it->second);
  sessions_.erase(it);
  return s;
}

std::shared_ptr<PtySession> SessionTable::remove_if_generation(const std::string& id, std::uint64_t gen) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->gen != gen) return nullptr;
  auto s = std::move(it->second);
  sessions_.erase(it);
  return s;
}

std::vector<std::shared_ptr<PtySession>> SessionTable::take_all() {
  std::unordered_map<std::string, std::shared_ptr<PtySession>> all;
  {
    std::lock_guard lock(mu_);
    all.swap(sessions_);
  }
  std::vector<std::shared_ptr<PtySession>> out;
  out.reserve(all.size());
  for (auto& [id, s] : all) out.push_back(std::move(s));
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

}  // namespace kavro::pty
