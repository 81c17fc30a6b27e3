/*
 * Collects closures under a mutex and runs them in batches from a GLib idle source; `scheduled_`
 * keeps further posts from adding another source until drain has taken the batch.
 */
#include "app/gtk/main_thread.h"

#include <glib.h>

namespace kavro::gtk {

MainThreadQueue& MainThreadQueue::instance() {
  static MainThreadQueue queue;
  return queue;
}

void MainThreadQueue::post(std::function<void()> fn) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(fn));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
}

int MainThreadQueue::drain(void* self) {
  auto* q = static_cast<MainThreadQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q->mu_);
    batch.swap(q->items_);
    q->scheduled_ = false;
  }
  // Runs without the lock, so a closure may post again; that one lands in a later batch.
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace kavro::gtk
