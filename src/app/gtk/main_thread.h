#pragma once
// Runs closures on the GTK main thread, in the order they were posted (so each posting thread's order is
// kept), from any thread.
#include <deque>
#include <functional>
#include <mutex>

namespace kavro::gtk {

class MainThreadQueue {
 public:
  static MainThreadQueue& instance();

  void post(std::function<void()> fn);

 private:
  static int drain(void* self);

  std::mutex mu_;
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
};

inline void post_to_main(std::function<void()> fn) { MainThreadQueue::instance().post(std::move(fn)); }

}  // namespace kavro::gtk
