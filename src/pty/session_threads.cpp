#include "pty/session_threads.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pty/utf8_decoder.h"

namespace kavro::pty {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMinEventGap = std::chrono::milliseconds(16);
constexpr std::size_t kReadSize = 8192;

// Text read but not yet sent. The reader appends, the pump takes; neither sends while holding the lock.
struct PendingOutput {
  std::mutex mu;
  std::condition_variable cv;
  std::string text;
  Clock::time_point last_sent;
  bool done = false;     // the stream has ended: send what is left at once, then stop
  bool stopped = false;  // the pump will send nothing more; the reader discards
};

// Sends pending text as output events, at most one per 16 ms. It sleeps until there is text, so an idle
// session costs no wake-ups, and text after a quiet spell leaves at once.
void pump_output(EventSink& events, const std::string& id, std::uint64_t gen, PendingOutput& p) {
  std::unique_lock lock(p.mu);
  for (;;) {
    p.cv.wait(lock, [&] { return !p.text.empty() || p.done; });
    if (p.text.empty()) return;
    if (!p.done) {
      auto due = p.last_sent + kMinEventGap;
      if (Clock::now() < due) {
        p.cv.wait_until(lock, due, [&] { return p.done; });
        continue;
      }
    }
    std::string data;
    data.swap(p.text);
    const bool done = p.done;
    lock.unlock();
    const bool delivered = events.on_output(id, gen, std::move(data));
    // Stamped once the sink has encoded and passed the event on, so that the channel never sees two events
    // of a session less than 16 ms apart, however long a large one takes to encode. Only this thread reads it.
    p.last_sent = Clock::now();
    if (!delivered) {
      lock.lock();
      p.stopped = true;
      p.text.clear();
      return;
    }
    if (done) return;
    lock.lock();
  }
}

}  // namespace

void run_writer(WriterContext ctx) {
  while (auto item = ctx.input->receive()) {
    Status st = ctx.writer->write_all(item->data(), item->size());
    if (!st) {
      ctx.diagnostics("pty " + ctx.id + ": write failed: " + st.error());
      break;
    }
    (void)ctx.writer->flush();
  }
  ctx.writer.reset();
  ctx.input->stop_receiving();
  ctx.done->fire();
}

void run_reader(ReaderContext ctx) {
  PendingOutput pending;
  pending.last_sent = Clock::now();

  std::thread pump;
  try {
    pump = std::thread([&] {
      ::pthread_setname_np(::pthread_self(), "kavro-pty-pump");
      try {
        pump_output(*ctx.events, ctx.id, ctx.gen, pending);
      } catch (...) {
        std::lock_guard lock(pending.mu);
        pending.stopped = true;
        pending.text.clear();
      }
    });
  } catch (const std::system_error&) {
    pending.stopped = true;  // no pump: this session delivers no output
  }

  char buf[kReadSize];
  Utf8StreamDecoder decoder;
  std::string discarded;
  for (;;) {
    ctx.flow->wait_until_may_read();
    auto n = ctx.reader->read(buf, sizeof buf);
    // A read error ends the stream as its end does; the session then ends either way.
    if (!n.ok() || *n == 0) break;
    ctx.end->output_read(*n);
    bool wake = false;
    {
      std::lock_guard lock(pending.mu);
      if (pending.stopped) {
        // Still read, so the shell never blocks on a full terminal, but nothing is kept.
        discarded.clear();
        decoder.decode(buf, *n, discarded);
      } else {
        const std::size_t before = pending.text.size();
        decoder.decode(buf, *n, pending.text);
        wake = before == 0 && !pending.text.empty();
        // Counted as it is read, so that the pause takes effect within one read.
        ctx.flow->sent(FlowControl::utf16_units(std::string_view(pending.text).substr(before)));
      }
    }
    if (wake) pending.cv.notify_one();
  }
  ctx.reader.reset();

  {
    std::lock_guard lock(pending.mu);
    pending.done = true;
  }
  pending.cv.notify_one();
  if (pump.joinable()) pump.join();
  ctx.end->stream_ended();
}

}  // namespace kavro::pty
