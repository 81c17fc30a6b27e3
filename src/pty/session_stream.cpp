/*
 * Numbers a session's output by byte offset, keeps its recent pieces in a deque and forwards them
 * to the sink while a generation is bound. Output appends at end_; checkpoints and the bound trim
 * at from_, so size_ stays end_ - from_. hold unbinds the stream, and attach binds it again by
 * replaying from the deque. Once a stamped checkpoint exists, a journal writer is woken through
 * changed_ and collects what its file lacks.
 */
#include "pty/session_stream.h"

#include <utility>

namespace kavro::pty {

SessionStream::SessionStream(std::string id, std::uint64_t gen, std::shared_ptr<EventSink> sink,
                             std::shared_ptr<FlowControl> flow, std::size_t bound)
    : id_(std::move(id)), sink_(std::move(sink)), flow_(std::move(flow)), bound_(bound), gen_(gen) {}

bool SessionStream::on_output(const std::string& /*id*/, std::uint64_t /*gen*/, std::string text) {
  if (text.empty()) return true;
  std::lock_guard lock(mu_);
  // Tested before end_ moves: only a file that had caught up needs a wake-up, since later pieces
  // join the change already waiting. The writer blocks on mu_ until this piece is in.
  if (stamp_ != 0 && written_ == end_ && !rewrite_ && changed_) changed_();
  end_ += text.size();
  size_ += text.size();
  bool delivered = true;
  if (gen_) {
    pieces_.push_back(text);
    delivered = sink_->on_output(id_, *gen_, std::move(text));
    // A page listens: what passes the bound is what it has been given already, and goes.
    while (size_ > bound_ && pieces_.size() > 1) {
      size_ -= pieces_.front().size();
      from_ += pieces_.front().size();
      pieces_.pop_front();
      lost_ = true;
    }
  } else {
    pieces_.push_back(std::move(text));
    if (size_ >= bound_) flow_->hold_reading(true);
  }
  // Stays true while held, because the pump stops for good on false.
  return delivered;
}

void SessionStream::on_exit(const std::string& /*id*/, std::uint64_t /*gen*/) {
  std::lock_guard lock(mu_);
  ended_ = true;
  if (gen_) sink_->on_exit(id_, *gen_);
}

void SessionStream::hold() {
  std::lock_guard lock(mu_);
  gen_.reset();
  if (size_ >= bound_) flow_->hold_reading(true);
}

Expected<SessionStream::Replay> SessionStream::attach(std::uint64_t gen, std::uint64_t offset) {
  std::lock_guard lock(mu_);
  if (gen_) return Error{"no such pty"};
  if (offset > end_) {
    return Error{"pty " + id_ + ": offset " + std::to_string(offset) + " is past its output (" + std::to_string(end_) + ")"};
  }
  Replay replay{offset, end_, false};
  // With bytes 100..250 kept, a request for offset 40 is answered from 100 with lost set.
  if (offset < from_) replay = Replay{from_, end_, true};
  gen_ = gen;
  std::string text = text_from(replay.offset);
  flow_->restart(FlowControl::utf16_units(text));
  if (!text.empty()) sink_->on_output(id_, gen, std::move(text));
  // An exit that came while held was only recorded, so it is sent here, after the replayed text.
  if (ended_) sink_->on_exit(id_, gen);
  return replay;
}

bool SessionStream::checkpoint(std::uint64_t gen, std::uint64_t offset, std::uint64_t stamp) {
  std::lock_guard lock(mu_);
  if (!gen_ || *gen_ != gen || offset > end_) return false;
  checkpoint_ = offset;
  if (stamp != 0) {
    stamp_ = stamp;
    // A new stamp needs a whole new file. The writer cannot take it before the trimming below is
    // done, as the lock is still held.
    rewrite_ = true;
    if (changed_) changed_();
  }
  if (offset >= from_) {
    drop_before(offset);
    lost_ = false;
  } else {
    lost_ = true;  // the page's text stops before the oldest byte kept
  }
  return true;
}

void SessionStream::drop_before(std::uint64_t offset) {
  while (!pieces_.empty() && from_ + pieces_.front().size() <= offset) {
    from_ += pieces_.front().size();
    size_ -= pieces_.front().size();
    pieces_.pop_front();
  }
  // The offset falls inside the front piece: with from_ at 110 and offset 115, its first 5 bytes
  // go.
  if (!pieces_.empty() && from_ < offset) {
    const auto cut = static_cast<std::size_t>(offset - from_);
    pieces_.front().erase(0, cut);
    size_ -= cut;
    from_ = offset;
  }
  if (pieces_.empty()) from_ = offset;
}

std::string SessionStream::text_from(std::uint64_t offset) const {
  std::string out;
  std::uint64_t at = from_;
  for (const auto& piece : pieces_) {
    const std::uint64_t next = at + piece.size();
    if (next > offset) {
      const std::size_t skip = offset > at ? static_cast<std::size_t>(offset - at) : 0;
      out.append(piece, skip, std::string::npos);
    }
    at = next;
  }
  return out;
}

bool SessionStream::continues(std::uint64_t gen, std::uint64_t offset) {
  std::lock_guard lock(mu_);
  return gen_ && *gen_ == gen && offset <= end_;
}

void SessionStream::set_journal_listener(std::function<void()> changed) {
  std::lock_guard lock(mu_);
  changed_ = std::move(changed);
}

// Counts bytes as written once handed over, so the caller must store each change, in order.
std::optional<SessionStream::JournalChange> SessionStream::take_journal_change() {
  std::lock_guard lock(mu_);
  if (stamp_ == 0) return std::nullopt;
  // The file grows by appends; once it holds twice what memory keeps, it is written again from the oldest
  // byte kept, so it stays bounded without a rewrite at every piece of a flood.
  // Bytes that went from memory before they were written leave a gap: the file starts again after it.
  if (written_ - file_from_ >= 2 * static_cast<std::uint64_t>(bound_) || written_ < from_) rewrite_ = true;
  if (rewrite_) {
    rewrite_ = false;
    file_from_ = from_;
    written_ = end_;
    return JournalChange{true, stamp_, file_from_, text_from(file_from_)};
  }
  if (written_ == end_) return std::nullopt;
  JournalChange change{false, stamp_, file_from_, text_from(written_)};
  written_ = end_;
  return change;
}

bool SessionStream::held() {
  std::lock_guard lock(mu_);
  return !gen_;
}

bool SessionStream::ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

std::optional<std::uint64_t> SessionStream::bound_gen() {
  std::lock_guard lock(mu_);
  return gen_;
}

SessionStream::Kept SessionStream::kept() {
  std::lock_guard lock(mu_);
  return Kept{checkpoint_, from_, text_from(from_), lost_};
}

}  // namespace kavro::pty
