#pragma once
// Small synchronisation pieces of a session: its input queue and its writer's done signal.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kavro::pty {

// Unbounded first-in first-out queue of byte strings from the event-loop thread to the writer thread.
// Sending never blocks.
class InputQueue {
 public:
  // False once the writer has stopped.
  bool send(std::string bytes) {
    {
      std::lock_guard lock(mu_);
      if (receiver_gone_) return false;
      items_.push_back(std::move(bytes));
    }
    cv_.notify_one();
    return true;
  }

  // Blocks for the next item; nothing once the queue is closed and drained.
  std::optional<std::string> receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    std::string item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // The session lets go of its input: the writer finishes what is queued and stops.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // The writer has stopped: later sends fail and what is queued is dropped.
  void stop_receiving() {
    std::deque<std::string> dropped;
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    dropped.swap(items_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  bool closed_ = false;
  bool receiver_gone_ = false;
};

// Fires once; waiters may give up after a while.
class DoneSignal {
 public:
  void fire() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return done_; });
  }
  bool fired() {
    std::lock_guard lock(mu_);
    return done_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace kavro::pty
