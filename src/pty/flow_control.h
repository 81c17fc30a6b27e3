#pragma once
// Output flow control between a session and the interface. The reader counts the text it passes on (in
// UTF-16 code units, as the page measures text); the interface acknowledges what its terminal has parsed. While too
// much is unacknowledged the reader stops reading, so the terminal's buffer fills and the writing program
// waits, as it would on any terminal: the page's backlog stays bounded and Ctrl+C takes effect on screen
// at once. Off until the interface sends its first acknowledgement, so an interface that never does is
// never held up; and off again once the shell has exited, so its last output drains.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "pty/typing_pace.h"

namespace kavro::pty {

class FlowControl {
 public:
  // Throughput of a flood grows with the window (each pause costs a round trip through both processes), and
  // the echo of a key typed during it waits behind what is in flight: a 128 Ki window made floods four times
  // slower (docs/terminal-performance.md, "The window, measured at a prompt"). The reader goes on as soon as
  // a little of the window is free: with half of it free first, the page ran out of text while the reader
  // refilled it ("A fuller window").
  static constexpr std::uint64_t kPauseAbove = 1u << 21;  // units in flight before the reader waits
  static constexpr std::uint64_t kResumeBelow = 15u << 17;
  // While the user types, the window narrows: each key's echo then waits behind at most this much. The
  // first key of a burst still finds the wide window in flight. Typing and its numbers: typing_pace.h.
  static constexpr std::uint64_t kTypingPauseAbove = typing::kPauseAboveUnits;
  static constexpr std::uint64_t kTypingResumeBelow = typing::kResumeBelowUnits;

  using Clock = std::chrono::steady_clock;

  void sent(std::uint64_t units) {
    std::lock_guard lock(mu_);
    sent_ += units;
  }

  void acknowledged(std::uint64_t units) {
    {
      std::lock_guard lock(mu_);
      enabled_ = true;
      acked_ = std::min(sent_, acked_ + units);
    }
    cv_.notify_all();
  }

  // A session no page listens to has filled its journal (session_stream.h): the reader waits until a page
  // takes it back, whatever has been acknowledged.
  void hold_reading(bool on) {
    {
      std::lock_guard lock(mu_);
      held_ = on;
    }
    cv_.notify_all();
  }

  // A new page takes the session: off until its first acknowledgement, with `in_flight` units (the replay)
  // already given to it.
  void restart(std::uint64_t in_flight) {
    {
      std::lock_guard lock(mu_);
      held_ = false;
      enabled_ = false;
      sent_ = in_flight;
      acked_ = 0;
    }
    cv_.notify_all();
  }

  // The user is typing: the narrow window holds until `until`.
  void typing_until(Clock::time_point until) {
    std::lock_guard lock(mu_);
    typing_until_ = std::max(typing_until_, until);
  }

  // The wide window again at once; a waiting reader looks again.
  void typing_ended() {
    {
      std::lock_guard lock(mu_);
      typing_until_ = {};
    }
    cv_.notify_all();
  }

  // Reader thread: returns once reading may go on.
  void wait_until_may_read() {
    std::unique_lock lock(mu_);
    if (!holding(typing() ? kTypingPauseAbove : kPauseAbove)) return;
    paused_ = true;
    while (holding(typing() ? kTypingResumeBelow : kResumeBelow)) {
      // Woken when typing ends too, as the wide window may already let the reader go on.
      if (typing()) {
        cv_.wait_until(lock, typing_until_);
      } else {
        cv_.wait(lock);
      }
    }
    paused_ = false;
  }

  // Whether the reader is waiting for acknowledgements (its silence is then not the shell's).
  bool paused() {
    std::lock_guard lock(mu_);
    return paused_;
  }

  // The shell has exited: let the rest drain.
  void drain() { release(draining_); }
  // The session is being torn down.
  void close() { release(closed_); }

  // UTF-16 code units of UTF-8 text: one per code point, two for those beyond the BMP.
  static std::uint64_t utf16_units(std::string_view utf8) {
    std::uint64_t n = 0;
    for (unsigned char c : utf8) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
  }

 private:
  bool holding(std::uint64_t limit) const {
    return !draining_ && !closed_ && (held_ || (enabled_ && sent_ - acked_ > limit));
  }
  bool typing() const { return Clock::now() < typing_until_; }
  void release(bool& flag) {
    {
      std::lock_guard lock(mu_);
      flag = true;
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t sent_ = 0;
  std::uint64_t acked_ = 0;
  bool enabled_ = false;
  bool draining_ = false;
  bool closed_ = false;
  bool paused_ = false;
  bool held_ = false;
  Clock::time_point typing_until_{};
};

}  // namespace kavro::pty
