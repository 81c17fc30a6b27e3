// Output flow control on its own: the reader waits while too much output is unacknowledged, and never while
// the interface acknowledges nothing at all.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "pty/flow_control.h"
#include "wait.h"

namespace kavro::pty {
namespace {

using namespace test;

// Whether a reader would wait now. A reader that may go on returns at once, however busy the machine, so
// only one that stays blocked for a moment is taken as waiting; it is released before this returns.
bool reader_waits(FlowControl& flow) {
  auto r = std::async(std::launch::async, [&] { flow.wait_until_may_read(); });
  if (r.wait_for(50ms) == std::future_status::ready) return false;
  const bool paused = flow.paused();
  flow.close();
  r.wait();
  return paused;
}

// Declared after a reader's future: lets the reader go at the end of the scope, so that a failed check ends
// the test instead of leaving it waiting for the reader.
struct ClosedAtExit {
  FlowControl& flow;
  ~ClosedAtExit() { flow.close(); }
};

TEST(FlowControl, PausesOnlyOnceAcknowledgementsStartAndResumesBelowTheLowMark) {
  FlowControl never_acked;
  never_acked.sent(50 * FlowControl::kPauseAbove);
  EXPECT_FALSE(reader_waits(never_acked));

  FlowControl flow;
  flow.acknowledged(0);
  flow.sent(FlowControl::kPauseAbove);
  EXPECT_FALSE(reader_waits(flow));  // at the mark, not above it

  FlowControl over;
  over.acknowledged(0);
  over.sent(FlowControl::kPauseAbove + 1);
  auto r = std::async(std::launch::async, [&] { over.wait_until_may_read(); });
  ASSERT_TRUE(wait_until_true([&] { return over.paused(); }));
  over.acknowledged(FlowControl::kPauseAbove - FlowControl::kResumeBelow);  // still above the low mark
  EXPECT_EQ(r.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(over.paused());
  over.acknowledged(2);
  EXPECT_EQ(r.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(over.paused());
}

TEST(FlowControl, DrainAndCloseReleaseTheReader) {
  for (bool drain : {true, false}) {
    FlowControl flow;
    flow.acknowledged(0);
    flow.sent(10 * FlowControl::kPauseAbove);
    auto r = std::async(std::launch::async, [&] { flow.wait_until_may_read(); });
    ASSERT_TRUE(wait_until_true([&] { return flow.paused(); }));
    drain ? flow.drain() : flow.close();
    EXPECT_EQ(r.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(reader_waits(flow));
  }
}

TEST(FlowControl, WhileTypingTheWindowNarrowsAndWidensAgainWhenTypingEnds) {
  const auto in = [](std::chrono::milliseconds d) { return FlowControl::Clock::now() + d; };
  FlowControl flow;
  flow.acknowledged(0);
  flow.sent(FlowControl::kTypingPauseAbove + 1);
  EXPECT_FALSE(reader_waits(flow));  // within the wide window

  FlowControl typing;
  typing.acknowledged(0);
  typing.sent(FlowControl::kTypingPauseAbove + 1);
  typing.typing_until(in(1h));
  typing.typing_until(in(1ms));  // a nearer end does not shorten it
  auto r = std::async(std::launch::async, [&] { typing.wait_until_may_read(); });
  ClosedAtExit r_guard{typing};
  ASSERT_TRUE(wait_until_true([&] { return typing.paused(); }));
  typing.acknowledged(FlowControl::kTypingPauseAbove - FlowControl::kTypingResumeBelow);  // at the low mark
  EXPECT_EQ(r.wait_for(50ms), std::future_status::timeout);
  typing.acknowledged(2);
  EXPECT_EQ(r.wait_for(10s), std::future_status::ready);

  // Typing ends while the reader waits, by time or by Enter: the wide window lets it go on without another
  // acknowledgement.
  for (bool by_time : {true, false}) {
    FlowControl ends;
    ends.acknowledged(0);
    ends.sent(FlowControl::kResumeBelow - 1);
    ends.typing_until(in(by_time ? 300ms : 1h));
    auto e = std::async(std::launch::async, [&] { ends.wait_until_may_read(); });
    ClosedAtExit e_guard{ends};
    if (!by_time) {
      ASSERT_TRUE(wait_until_true([&] { return ends.paused(); }));
      ends.typing_ended();
    }
    EXPECT_EQ(e.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ends.paused());
  }
}

TEST(FlowControl, CountsUtf16Units) {
  EXPECT_EQ(FlowControl::utf16_units("abc"), 3u);
  EXPECT_EQ(FlowControl::utf16_units("\xC3\xA9"), 1u);          // é
  EXPECT_EQ(FlowControl::utf16_units("\xE4\xB8\xAD"), 1u);      // 中
  EXPECT_EQ(FlowControl::utf16_units("\xF0\x9F\x99\x82"), 2u);  // 🙂, a surrogate pair
}

}  // namespace
}  // namespace kavro::pty
