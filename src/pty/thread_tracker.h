#pragma once
// Starts the detached threads of the PTY service and counts them while they run, so that the host can
// wait for the last teardown at exit and tests can prove that nothing is left behind.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kavro::pty {

class ThreadTracker : public std::enable_shared_from_this<ThreadTracker> {
 public:
  // Runs fn on a new detached thread named `name` (at most 15 characters). False when no thread could be
  // started; fn is then destroyed unrun.
  template <class Fn>
  bool start(const char* name, Fn&& fn) {
    auto self = shared_from_this();
    add(1);
    try {
      std::thread([self, name, fn = std::forward<Fn>(fn)]() mutable {
        ::pthread_setname_np(::pthread_self(), name);
        {
          // Whatever the function owns is released before the thread stops counting.
          auto local = std::move(fn);
          local();
        }
        self->add(-1);
      }).detach();
      return true;
    } catch (const std::system_error&) {
      add(-1);
      return false;
    }
  }

  bool wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return running_ == 0; });
  }

 private:
  void add(int delta) {
    std::lock_guard lock(mu_);
    running_ = static_cast<std::size_t>(static_cast<long>(running_) + delta);
    if (running_ == 0) cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

}  // namespace kavro::pty
