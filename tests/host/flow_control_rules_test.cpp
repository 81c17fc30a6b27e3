// Output flow control on its own: the reader waits while too much output is unacknowledged, and never while
// the interface acknowledges nothing at all.
#include <gtest/gtest.h>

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

TEST(FlowControl, CountsUtf16Units) {
  EXPECT_EQ(FlowControl::utf16_units("abc"), 3u);
  EXPECT_EQ(FlowControl::utf16_units("\xC3\xA9"), 1u);          // é
  EXPECT_EQ(FlowControl::utf16_units("\xE4\xB8\xAD"), 1u);      // 中
  EXPECT_EQ(FlowControl::utf16_units("\xF0\x9F\x99\x82"), 2u);  // 🙂, a surrogate pair
}

}  // namespace
}  // namespace kavro::pty
