// Sessions of a replaced page, held for the next one and taken back, on real pseudo terminals and bash.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "pty/pty_manager.h"
#include "support.h"
#include "wait.h"

namespace kavro::pty {
namespace {

using namespace test;

class HeldSessions : public ::testing::Test {
 protected:
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s)) << "session threads still running";
  }

  void run(const std::string& id, const std::string& line, std::uint64_t gen = 0) {
    const std::string marker = "done" + std::to_string(++markers_);
    ASSERT_TRUE(ptys->write(id, line + "; echo " + marker.substr(0, 2) + "\"\"" + marker.substr(2) + "\r").ok());
    ASSERT_TRUE(sink->wait_until([&] { return sink->output(id, gen).find(marker) != std::string::npos; }, 60s))
        << sink->output(id, gen);
  }

  pid_t shell_pid(const std::string& id, std::uint64_t gen) {
    run(id, "echo \"pi\"\"d=[$$]\"", gen);
    const std::string out = sink->output(id, gen);
    const auto at = out.rfind("pid=[") + 5;
    return std::stoi(out.substr(at, out.find(']', at) - at));
  }

  std::vector<std::pair<std::string, bool>> held() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& h : ptys->held()) out.emplace_back(h.id, h.ended);
    return out;
  }

  int markers_ = 0;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
};

// The numbers 1..n, one a line, each exactly once and in order, with nothing else between them.
::testing::AssertionResult counts_up(const std::string& text, int n) {
  const std::string first = "\r\n1\r\n";
  auto at = text.find(first);
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no line 1";
  at += 2;
  for (int i = 1; i <= n; ++i) {
    const std::string line = std::to_string(i) + "\r\n";
    if (text.compare(at, line.size(), line) != 0) {
      return ::testing::AssertionFailure() << "line " << i << " reads " << text.substr(at, 40);
    }
    at += line.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(HeldSessions, TheSameShellComesBackWithItsOutputFromTheOffsetThenLiveNothingLostOrDoubled) {
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo");
  const pid_t pid = shell_pid("tab", 1);
  // The shell prints through the switch: part of the flood reaches the old page, the rest waits for the new.
  constexpr int kLines = 300000;
  ASSERT_TRUE(ptys->write("tab", "seq 1 " + std::to_string(kLines) + "; echo fl\"\"ood-end\r").ok());
  ASSERT_TRUE(sink->wait_until([&] { return sink->output("tab", 1).find("\r\n1000\r\n") != std::string::npos; }, 60s));

  ptys->new_client();
  const std::string seen = sink->output("tab", 1);  // all the old page got: the hold waits for a delivery
  EXPECT_EQ(held(), (std::vector<std::pair<std::string, bool>>{{"tab", false}}));

  auto replay = ptys->attach("tab", 7, seen.size());
  ASSERT_TRUE(replay.ok()) << replay.error();
  EXPECT_EQ(replay->offset, seen.size());
  EXPECT_GE(replay->end, seen.size());
  EXPECT_FALSE(replay->lost);
  EXPECT_TRUE(held().empty());
  run("tab", "true", 7);
  ASSERT_TRUE(sink->wait_until([&] { return sink->output("tab", 7).find("flood-end") != std::string::npos; }, 60s));
  EXPECT_TRUE(counts_up(seen + sink->output("tab", 7), kLines));
  EXPECT_EQ(shell_pid("tab", 7), pid);
  // Acknowledgements of the new generation are the ones that count now.
  EXPECT_TRUE(ptys->acknowledge("tab", 7, 1).ok());
}

TEST_F(HeldSessions, TakingBackIsRefusedForWhatIsNotHeldAndForAnOffsetPastTheOutput) {
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo");
  // At its prompt, the shell prints nothing more: its end stays where the page saw it.
  ASSERT_TRUE(sink->wait_until([&] {
    const std::string out = sink->output("tab", 1);
    const std::string tail = out.size() >= 2 ? out.substr(out.size() - 2) : "";
    return tail == "# " || tail == "$ ";
  }));
  EXPECT_EQ(ptys->attach("tab", 2, 0).error(), "no such pty");  // its page is still there
  ptys->new_client();
  const std::size_t end = sink->output("tab", 1).size();
  struct Case {
    std::string id;
    std::uint64_t offset;
    std::string error;
  };
  for (const Case& c : {Case{"ghost", 0, "no such pty"},
                        Case{"tab", end + 1, "pty tab: offset " + std::to_string(end + 1) + " is past its output (" +
                                                 std::to_string(end) + ")"}}) {
    auto refused = ptys->attach(c.id, 2, c.offset);
    ASSERT_FALSE(refused.ok()) << c.id;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(held().size(), 1u);  // a refusal changes nothing
  ASSERT_TRUE(ptys->attach("tab", 2, end).ok());
  EXPECT_EQ(ptys->attach("tab", 3, end).error(), "no such pty");  // taken back once
}

TEST_F(HeldSessions, AHeldSessionAtItsBoundStopsBeingReadUntilItIsTakenBack) {
  ptys->set_journal_bound(64 << 10);
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo");
  ptys->new_client();
  const std::size_t seen = sink->output("tab", 1).size();
  // Some 600 KB: with nobody reading, seq waits on the full terminal instead of finishing.
  ASSERT_TRUE(ptys->write("tab", "seq 1 100000; echo fi\"\"nished\r").ok());
  auto foreground = [&]() -> std::string {
    auto program = ptys->foreground_program("tab");
    return program.ok() && *program ? **program : "";
  };
  ASSERT_TRUE(wait_until_true([&] { return foreground() == "seq"; }));
  std::this_thread::sleep_for(300ms);  // far longer than seq needs when read
  EXPECT_EQ(foreground(), "seq");

  auto replay = ptys->attach("tab", 2, seen);
  ASSERT_TRUE(replay.ok());
  EXPECT_FALSE(replay->lost);
  ASSERT_TRUE(sink->wait_until([&] { return sink->output("tab", 2).find("finished") != std::string::npos; }, 60s));
  EXPECT_TRUE(counts_up("\r\n" + sink->output("tab", 2), 100000));
}

TEST_F(HeldSessions, AFloodPastTheBoundWhileAPageListensIsReportedLostToTheNextPage) {
  ptys->set_journal_bound(64 << 10);
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo; seq 1 100000");
  ptys->new_client();
  const std::size_t end = sink->output("tab", 1).size();
  auto replay = ptys->attach("tab", 2, 0);
  ASSERT_TRUE(replay.ok());
  EXPECT_TRUE(replay->lost);
  EXPECT_GT(replay->offset, 0u);
  EXPECT_EQ(replay->end, end);
  // What is replayed is the tail of what the old page saw, from where the kept part starts.
  run("tab", "true", 2);
  const std::string again = sink->output("tab", 2);
  EXPECT_EQ(again.substr(0, end - replay->offset), sink->output("tab", 1).substr(replay->offset));
}

TEST_F(HeldSessions, ACheckpointLetsGoOfWhatItHolds) {
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo; echo be\"\"fore");
  const std::size_t at = sink->output("tab", 1).size();
  EXPECT_FALSE(ptys->checkpoint("tab", 9, at));      // not that generation
  EXPECT_FALSE(ptys->checkpoint("tab", 1, at + 1));  // past its output
  EXPECT_FALSE(ptys->checkpoint("ghost", 1, 0));
  EXPECT_TRUE(ptys->checkpoint("tab", 1, at));
  run("tab", "echo af\"\"ter");
  ptys->new_client();
  // Before the checkpoint nothing is kept: a page asking from there learns it is lost.
  auto early = ptys->attach("tab", 2, 0);
  ASSERT_TRUE(early.ok());
  EXPECT_TRUE(early->lost);
  EXPECT_EQ(early->offset, at);
  run("tab", "true", 2);
  const std::string replayed = sink->output("tab", 2);
  EXPECT_EQ(replayed.find("before"), std::string::npos);
  EXPECT_NE(replayed.find("after"), std::string::npos);
}

TEST_F(HeldSessions, AShellThatEndsWhileHeldKeepsItsEndBehindItsOutput) {
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  run("tab", "stty -echo");
  ptys->new_client();
  const std::size_t seen = sink->output("tab", 1).size();
  ASSERT_TRUE(ptys->write("tab", "echo by\"\"e; exit\r").ok());
  ASSERT_TRUE(wait_until_true([&] { return held() == std::vector<std::pair<std::string, bool>>{{"tab", true}}; }));
  EXPECT_TRUE(sink->events_named("pty-exit-tab").empty());
  ASSERT_TRUE(ptys->attach("tab", 2, seen).ok());
  ASSERT_TRUE(sink->wait_for_exit("tab"));
  const auto events = sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "pty-exit-tab");
  EXPECT_EQ(events.back().payload["gen"], 2);
  EXPECT_NE(sink->output("tab", 2).find("bye"), std::string::npos);
  EXPECT_TRUE(held().empty());
}

TEST_F(HeldSessions, ExitAndKillEndHeldSessionsAndLeaveNoProcess) {
  const std::string job = "sleep " + std::to_string(marker_number());
  ASSERT_TRUE(ptys->spawn(bash_request("kept", 1)).ok());
  ASSERT_TRUE(ptys->spawn(bash_request("killed", 1)).ok());
  const pid_t kept = shell_pid("kept", 1);
  const pid_t killed = shell_pid("killed", 1);
  run("kept", job + " & true");
  ptys->new_client();
  ptys->kill("killed");  // the new page has no tab for it
  EXPECT_TRUE(wait_until_true([&] { return ::kill(killed, 0) != 0; }));
  EXPECT_EQ(held(), (std::vector<std::pair<std::string, bool>>{{"kept", false}}));
  ptys->kill_all();
  EXPECT_TRUE(ptys->wait_for_threads(5s));  // the grace period's wait too
  EXPECT_NE(::kill(kept, 0), 0);
  EXPECT_TRUE(processes_matching(job, true).empty());
  EXPECT_TRUE(held().empty());
}

// A page that knows nothing of held sessions starts its tabs again under their ids, as before.
TEST_F(HeldSessions, AShellStartedUnderAHeldIdEndsTheHeldOne) {
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  const pid_t old_shell = shell_pid("tab", 1);
  ptys->new_client();
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 2)).ok());
  EXPECT_TRUE(held().empty());
  EXPECT_TRUE(wait_until_true([&] { return ::kill(old_shell, 0) != 0; }));
  EXPECT_NE(shell_pid("tab", 2), old_shell);
  EXPECT_TRUE(sink->events_named("pty-exit-tab").empty()) << "the held shell's end reached the page";
}

TEST_F(HeldSessions, AnotherReplacementGivesTheNextPageAFullGracePeriod) {
  ptys->set_hold_grace(1500ms);
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  const pid_t pid = shell_pid("tab", 1);
  ptys->new_client();
  std::this_thread::sleep_for(1000ms);
  ptys->new_client();  // the first grace period would end before this page is ready
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(held().size(), 1u);
  ASSERT_TRUE(ptys->attach("tab", 3, 0).ok());
  EXPECT_EQ(shell_pid("tab", 3), pid);
}

}  // namespace
}  // namespace kavro::pty
