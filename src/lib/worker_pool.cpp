/*
 * Feeds a fixed set of threads from one queue, with the queue and the stop flag guarded by the
 * same mutex.
 */
#include "lib/worker_pool.h"

#include <pthread.h>

namespace kavro {

WorkerPool::WorkerPool(std::size_t threads) {
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::work() {
  ::pthread_setname_np(::pthread_self(), "kavro-worker");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // The wait also ends on stopping_, so an empty queue here means stop. While tasks remain the
      // loop goes on, which drains the queue before the join returns.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so tasks can overlap and may post more. An exception leaving a task
    // would end the process.
    task();
  }
}

}  // namespace kavro
