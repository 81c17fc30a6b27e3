// Output flow control on real shells: the reader waits while too much output is unacknowledged, and never
// holds a session that the interface does not acknowledge at all, nor one whose shell has exited. The
// rules on their own: flow_control_rules_test.cpp.
#include "pty/flow_control.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support.h"

namespace kavro::pty {
namespace {

using namespace test;

class FlowOnRealShell : public ::testing::Test {
 protected:
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s));
  }
  std::uint64_t units_delivered(const std::string& id) { return FlowControl::utf16_units(sink->output(id)); }
  // Taken as held once nothing more has come for a while, however long a slow build took to get there.
  std::uint64_t units_once_held(const std::string& id) {
    std::uint64_t held = 0;
    EXPECT_TRUE(wait_until_true(
        [&] {
          const auto seen = units_delivered(id);
          std::this_thread::sleep_for(300ms);
          held = units_delivered(id);
          return held == seen;
        },
        30s));
    return held;
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
};

TEST_F(FlowOnRealShell, OutputWaitsForTheInterfaceAndResumesWhenAcknowledged) {
  ASSERT_TRUE(ptys->spawn(bash_request("flow", 3)).ok());
  ASSERT_TRUE(ptys->acknowledge("flow", 3, 0).ok());  // this interface acknowledges
  // About 1.9 million units: well past the mark.
  ASSERT_TRUE(ptys->write("flow", "stty -echo; seq 1 300000; echo EN\"\"D\r").ok());

  // Delivery stops a little past the mark (what one read and one event carry) and stays there.
  ASSERT_TRUE(wait_until_true([&] { return units_delivered("flow") > FlowControl::kPauseAbove; }));
  const std::uint64_t held = units_once_held("flow");
  EXPECT_LT(held, FlowControl::kPauseAbove + 200000);
  EXPECT_EQ(sink->output("flow").find("END"), std::string::npos);

  // Acknowledging keeps it going until everything has arrived.
  ASSERT_TRUE(wait_until_true([&] {
    EXPECT_TRUE(ptys->acknowledge("flow", 3, units_delivered("flow")).ok());
    return sink->output("flow").find("300000\r\nEND") != std::string::npos;
  }));
}

// The last number of a `seq 1 N` whose output (with the terminal's CR LF) is about a quarter more than the
// window: more than one window, so flow control holds it, and less than two, so one acknowledgement frees it.
std::uint64_t seq_past_one_window() {
  std::uint64_t n = 0;
  std::uint64_t bytes = 0;
  while (bytes < FlowControl::kPauseAbove + FlowControl::kPauseAbove / 4) bytes += std::to_string(++n).size() + 2;
  return n;
}

TEST_F(FlowOnRealShell, WhileTheUserTypesOutputIsHeldInTheNarrowWindow) {
  ASSERT_TRUE(ptys->spawn(bash_request("typed", 1)).ok());
  ASSERT_TRUE(ptys->acknowledge("typed", 1, 0).ok());
  ptys->typing(1h);
  ASSERT_TRUE(ptys->write("typed", "stty -echo; seq 1 300000\r").ok());
  ASSERT_TRUE(wait_until_true([&] { return units_delivered("typed") > FlowControl::kTypingPauseAbove; }));
  EXPECT_LT(units_once_held("typed"), FlowControl::kTypingPauseAbove + 200000);
}

TEST_F(FlowOnRealShell, AShellThatExitsWhileHeldDeliversItsLastOutput) {
  const std::uint64_t last = seq_past_one_window();
  ASSERT_TRUE(ptys->spawn(bash_request("tail", 1)).ok());
  ASSERT_TRUE(ptys->acknowledge("tail", 1, 0).ok());
  ASSERT_TRUE(ptys->write("tail", "stty -echo; exec seq 1 " + std::to_string(last) + "\r").ok());
  // seq writes until the terminal's buffer is full; once the interface acknowledges everything it has,
  // seq finishes and exits, and what is still buffered must arrive before the exit event.
  ASSERT_TRUE(wait_until_true([&] { return units_delivered("tail") > FlowControl::kPauseAbove; }));
  ASSERT_TRUE(ptys->acknowledge("tail", 1, units_delivered("tail")).ok());
  ASSERT_TRUE(sink->wait_for_exit("tail", 20s));
  EXPECT_NE(sink->output("tail").find(std::to_string(last - 1) + "\r\n" + std::to_string(last) + "\r\n"), std::string::npos);
}

TEST_F(FlowOnRealShell, AcknowledgementsOfAnotherGenerationOrAnUnknownId) {
  EXPECT_EQ(ptys->acknowledge("nobody", 1, 10).error(), "no such pty");
  ASSERT_TRUE(ptys->spawn(bash_request("g", 5)).ok());
  EXPECT_TRUE(ptys->acknowledge("g", 4, 10).ok());  // a late one from the previous shell: ignored
  // Not enabled by the stale acknowledgement: a flood is not held.
  ASSERT_TRUE(ptys->write("g", "stty -echo; seq 1 300000; echo EN\"\"D\r").ok());
  EXPECT_TRUE(sink->wait_for_output("g", "300000\r\nEND", 20s));
  ptys->kill("g");
  EXPECT_TRUE(sink->wait_for_exit("g"));
}

TEST_F(FlowOnRealShell, KillEndsAHeldSession) {
  ASSERT_TRUE(ptys->spawn(bash_request("k", 1)).ok());
  ASSERT_TRUE(ptys->acknowledge("k", 1, 0).ok());
  ASSERT_TRUE(ptys->write("k", "stty -echo; yes\r").ok());
  ASSERT_TRUE(wait_until_true([&] { return units_delivered("k") > FlowControl::kPauseAbove; }));
  ptys->kill("k");
  EXPECT_TRUE(sink->wait_for_exit("k"));
}

}  // namespace
}  // namespace kavro::pty
