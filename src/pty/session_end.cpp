/*
 * Ends a session in a fixed order, driven by run_session_end on the exit watcher thread. The wait
 * for the shell finishes when it exits or when request interrupts it; what still runs is then hung
 * up, the last output gets a short time, and the session is torn down. The exit event follows only
 * after the reader's stream has ended.
 */
#include "pty/session_end.h"

#include <algorithm>

namespace kavro::pty {
namespace {

constexpr std::chrono::milliseconds kQuietOutput{45};
constexpr std::chrono::milliseconds kLongestDrain{500};

}  // namespace

void end_session_processes(platform::ChildKiller& shell, platform::Containment* contained) {
  (void)shell.kill();
  if (contained != nullptr) contained->end_processes();
}

void hang_up_session_processes(platform::ChildKiller& shell, platform::Containment* contained,
                               std::chrono::milliseconds grace) {
  if (contained != nullptr && contained->hang_up(grace)) return;
  end_session_processes(shell, contained);
}

void SessionEnd::request() {
  std::lock_guard lock(mu_);
  if (shell_) shell_->interrupt_wait();
}

void SessionEnd::stream_ended() {
  {
    std::lock_guard lock(mu_);
    stream_ended_ = true;
  }
  cv_.notify_all();
  // A stream that ends while the shell runs (a read error, the terminal gone) ends the session.
  request();
}

void SessionEnd::wait_for_shell() {
  std::shared_ptr<platform::Child> shell;
  {
    std::lock_guard lock(mu_);
    // A copy is taken so that the wait runs without the lock, which request needs to interrupt it.
    shell = shell_;
  }
  if (shell) (void)shell->wait_unless_interrupted();
}

bool SessionEnd::wait_for_stream_end(Clock::duration quiet, Clock::time_point limit) {
  std::unique_lock lock(mu_);
  std::uint64_t seen = bytes_read_.load(std::memory_order_relaxed);
  auto deadline = std::min(Clock::now() + quiet, limit);
  // With 45 ms of quiet, bytes at 30 and 70 ms move the deadline from 45 to 90 and then to 135 ms,
  // where silence returns false; limit caps it.
  while (!cv_.wait_until(lock, deadline, [&] { return stream_ended_; })) {
    const auto now = Clock::now();
    const std::uint64_t read = bytes_read_.load(std::memory_order_relaxed);
    if (read == seen || now >= limit) return false;
    seen = read;
    deadline = std::min(now + quiet, limit);
  }
  return true;
}

void SessionEnd::wait_for_stream_end() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stream_ended_; });
}

void SessionEnd::release_shell() {
  std::shared_ptr<platform::Child> shell;
  {
    std::lock_guard lock(mu_);
    shell.swap(shell_);
  }
}

void run_session_end(SessionEndContext ctx) {
  PtySession& s = *ctx.session;
  SessionEnd& end = *s.end;

  end.wait_for_shell();
  s.flow->drain();  // the last output is read whatever the interface has acknowledged
  hang_up_session_processes(*s.killer, s.job.get());
  (void)end.wait_for_stream_end(kQuietOutput, SessionEnd::Clock::now() + kLongestDrain);

  ctx.table->remove_session(ctx.id, &s);
  teardown(s);
  // Unbounded, unlike the drain above, so that no output can follow the exit event.
  end.wait_for_stream_end();
  ctx.events->on_exit(ctx.id, ctx.gen);
  end.release_shell();
}

}  // namespace kavro::pty
