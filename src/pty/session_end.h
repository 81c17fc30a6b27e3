#pragma once
// How a session ends, written once. The session's exit watcher is the only thread that ends it; the reader
// only reports the end of its stream, and kill, kill_all and a stream that ends first only ask.
//
//   1. The shell has exited, or the end was asked for.
//   2. The session's processes are told the terminal hung up (SIGHUP: a shell saves its history); what still
//      runs after kHangUpGrace is killed (end_session_processes).
//   3. The reader's end of stream is awaited until no output has come for 45 ms (new output re-arms the
//      deadline), 500 ms at most: a process outside the session may keep the terminal open.
//   4. The session leaves the table if the entry is still this session (a newer shell under the same id, of
//      this page or of the page that replaced it, is left alone), and is torn down: input, writer, containment, then the master. Closing the master
//      ends the stream if step 3 gave up; the reader then drains what the terminal still holds.
//   5. Once the reader has sent the last output, the exit event.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/containment.h"
#include "platform/pseudo_terminal.h"
#include "pty/event_sink.h"
#include "pty/pty_session.h"

namespace kavro::pty {

// Ends the shell and every process it started in its session (without containment, the shell alone) at
// once. For a shell nobody has used yet.
void end_session_processes(platform::ChildKiller& shell, platform::Containment* contained);

// How long a session's processes have after the hang-up before they are killed. From the hang-up to its exit,
// bash with a history of 500 to 100,000 lines took 10 to 20 ms (32 ms at most) on a loaded two-core
// machine; the rest is room for a busier one. Within the exit deadlines: a session's end, this and its last
// output included, takes under a second.
constexpr std::chrono::milliseconds kHangUpGrace{300};

// Ends a session someone used: the hang-up, the grace above, then end_session_processes.
void hang_up_session_processes(platform::ChildKiller& shell, platform::Containment* contained,
                               std::chrono::milliseconds grace = kHangUpGrace);

// What the thread that ends a session waits for, and what the other threads tell it. Thread-safe.
class SessionEnd {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SessionEnd(std::shared_ptr<platform::Child> shell) : shell_(std::move(shell)) {}

  // Any thread: the session is to end now. Returns at once.
  void request();

  // Reader thread: what it read (new output re-arms the deadline of step 3); then the end of its stream,
  // once its last output has been sent.
  void output_read(std::size_t bytes) { bytes_read_.fetch_add(bytes, std::memory_order_relaxed); }
  void stream_ended();

  // The ending thread's waits: for the shell's exit or a request; for the end of the stream, until the
  // output has been quiet for `quiet` or `limit` has come (false when it gave up), or for as long as it takes.
  void wait_for_shell();
  bool wait_for_stream_end(Clock::duration quiet, Clock::time_point limit);
  void wait_for_stream_end();
  // Lets go of the shell's process, so that it is reaped on the ending thread.
  void release_shell();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<platform::Child> shell_;
  bool stream_ended_ = false;
  std::atomic<std::uint64_t> bytes_read_{0};
};

struct SessionEndContext {
  std::shared_ptr<SessionTable> table;
  std::string id;
  std::uint64_t gen = 0;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<PtySession> session;
};

// The exit watcher: steps 1 to 5 above.
void run_session_end(SessionEndContext ctx);

}  // namespace kavro::pty
