/*
 * Passes session text from the thread that puts it to the page that takes it, through one queue of
 * streams per session id, oldest generation in front. A take that finds nothing enters the id in
 * waiting_; a later put, end, close or release clears that mark and calls the ready handler, which
 * hands over no text: the request has to take again. released_ carries a close across to that next
 * take.
 */
#include "lib/output_mailbox.h"

#include <utility>

#include "pty/flow_control.h"

namespace kavro {

void OutputMailbox::set_ready_handler(std::function<void(const std::string&)> ready) {
  std::lock_guard lock(mu_);
  ready_ = std::move(ready);
}

OutputMailbox::Stream* OutputMailbox::stream_of(const std::string& id, std::uint64_t gen) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  for (auto& s : it->second) {
    if (s.gen == gen) return &s;
  }
  return nullptr;
}

void OutputMailbox::open(const std::string& id, std::uint64_t gen) {
  std::lock_guard lock(mu_);
  // Opening a generation a second time keeps the text it already holds.
  if (stream_of(id, gen) == nullptr) streams_[id].push_back(Stream{gen, {}, 0, false});
}

void OutputMailbox::close(const std::string& id) {
  std::unique_lock lock(mu_);
  streams_.erase(id);
  // released_ is set only for a waiting request; otherwise the mark would cost the session its
  // first take after a reopen.
  if (waiting_.count(id) == 0) return;
  released_.insert(id);
  notify_if_waiting(lock, id);
}

void OutputMailbox::abandon(const std::string& id, std::uint64_t gen) {
  std::unique_lock lock(mu_);
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  std::erase_if(it->second, [gen](const Stream& s) { return s.gen == gen; });
  if (it->second.empty()) {
    streams_.erase(it);
    return;
  }
  // With this stream gone, a later generation may be in front, with output ready to take.
  notify_if_waiting(lock, id);
}

void OutputMailbox::reset() {
  std::lock_guard lock(mu_);
  streams_.clear();
  waiting_.clear();
  released_.clear();
}

void OutputMailbox::put(const std::string& id, std::uint64_t gen, std::string text) {
  if (text.empty()) return;
  std::unique_lock lock(mu_);
  Stream* found = stream_of(id, gen);
  if (found == nullptr || found->ended) return;
  Stream& s = *found;
  s.units += pty::FlowControl::utf16_units(text);
  if (s.data.empty()) {
    s.data = std::move(text);
  } else {
    s.data += text;
  }
  notify_if_waiting(lock, id);
}

void OutputMailbox::end(const std::string& id, std::uint64_t gen) {
  std::unique_lock lock(mu_);
  Stream* s = stream_of(id, gen);
  if (s == nullptr) return;
  s->ended = true;
  notify_if_waiting(lock, id);
}

void OutputMailbox::notify_if_waiting(std::unique_lock<std::mutex>& lock, const std::string& id) {
  // Held, a waiting request could take nothing: it is told at the release. A closed session's is told now.
  if (held_ && released_.count(id) == 0) return;
  // The mark goes before the call, so one wait gets one call. The lock is open after the handler
  // has run, so calling this must be the last step of a method.
  if (waiting_.erase(id) == 0 || !ready_) return;
  auto ready = ready_;
  lock.unlock();
  ready(id);
}

void OutputMailbox::hold() {
  std::lock_guard lock(mu_);
  held_ = true;
}

void OutputMailbox::release() {
  std::unique_lock lock(mu_);
  if (!held_) return;
  held_ = false;
  if (!ready_) return;
  auto ready = ready_;
  std::set<std::string> waiting;
  // Swapped out first: a take that follows the call may mark the id anew.
  waiting.swap(waiting_);
  lock.unlock();
  for (const auto& id : waiting) ready(id);
}

OutputMailbox::Taken OutputMailbox::take_output(Stream& s) {
  Taken taken{Taken::Kind::kOutput, s.gen, {}, std::exchange(s.units, 0)};
  taken.data.swap(s.data);
  return taken;
}

// For example, generation 1 holds "ab" and has ended, and generation 2 holds "c": three takes give
// "ab", the end of 1, then "c"; a fourth finds nothing and waits.
OutputMailbox::Taken OutputMailbox::take(const std::string& id) {
  std::lock_guard lock(mu_);
  // A request from before the close gets nothing, even if a new generation has output by now.
  if (released_.erase(id) != 0) return Taken{Taken::Kind::kReleased, 0, {}, 0};
  // Checked after the release mark, so a closed session's request is answered even during a hold.
  if (held_) {
    waiting_.insert(id);
    return {};
  }
  auto it = streams_.find(id);
  if (it != streams_.end() && !it->second.empty()) {
    Stream& s = it->second.front();
    if (!s.data.empty()) return take_output(s);
    if (s.ended) {
      const Taken taken{Taken::Kind::kEnd, s.gen, {}, 0};
      it->second.pop_front();
      if (it->second.empty()) streams_.erase(it);
      return taken;
    }
  }
  waiting_.insert(id);
  return {};
}

OutputMailbox::Taken OutputMailbox::take_more(const std::string& id, std::uint64_t gen) {
  std::lock_guard lock(mu_);
  if (released_.erase(id) != 0) return Taken{Taken::Kind::kReleased, gen, {}, 0};
  if (held_) {
    waiting_.insert(id);
    return {};
  }
  auto it = streams_.find(id);
  if (it == streams_.end() || it->second.empty() || it->second.front().gen != gen) {
    return Taken{Taken::Kind::kEnd, gen, {}, 0};
  }
  Stream& s = it->second.front();
  if (!s.data.empty()) return take_output(s);
  if (s.ended) return Taken{Taken::Kind::kEnd, gen, {}, 0};
  waiting_.insert(id);
  return {};
}

}  // namespace kavro
