// Ending a session ends everything the shell started in its session, however the session ends; a
// program that deliberately started a session of its own is left alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace kavro::pty {
namespace {

using namespace test;

struct Markers {
  std::string job = "sleep " + std::to_string(marker_number());
  std::string nohup = "sleep " + std::to_string(marker_number());
  std::string daemon = "sleep " + std::to_string(marker_number());
  std::string daemon_tty = "sleep " + std::to_string(marker_number());

  // Background job, nohup'ed job, and two daemons: one detached from the terminal, one still holding it.
  std::string start_line() const {
    return job + " & nohup " + nohup + " >/dev/null 2>&1 & setsid " + daemon + " </dev/null >/dev/null 2>&1 & setsid " +
           daemon_tty + " & echo ST\"\"ARTED\r";
  }

  // Each has reached its exec, so the daemons have left the shell's session by now.
  bool all_running() const {
    return !processes_matching(job, true).empty() && !processes_matching(nohup, true).empty() &&
           !processes_matching(daemon, true).empty() && !processes_matching(daemon_tty, true).empty();
  }

  void end_daemons() const {
    for (const auto& m : {daemon, daemon_tty}) {
      for (pid_t p : processes_matching(m)) ::kill(p, SIGKILL);
    }
  }
};

enum class Ending { kKill, kShellExit, kKillAll };

class Containment : public ::testing::TestWithParam<Ending> {
 protected:
  void TearDown() override {
    markers.end_daemons();
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s));
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
  Markers markers;
};

TEST_P(Containment, EndsJobsAndSparesDaemons) {
  ASSERT_TRUE(ptys->spawn(bash_request("c")).ok());
  ASSERT_TRUE(ptys->write("c", markers.start_line()).ok());
  ASSERT_TRUE(sink->wait_for_output("c", "STARTED"));
  ASSERT_TRUE(wait_until_true([&] { return markers.all_running(); }));

  switch (GetParam()) {
    case Ending::kKill:
      ptys->kill("c");
      break;
    case Ending::kShellExit:
      ASSERT_TRUE(ptys->write("c", "exit\r").ok());
      break;
    case Ending::kKillAll:
      ptys->kill_all();
      break;
  }
  // The exit event comes although a daemon still holds the terminal open.
  ASSERT_TRUE(sink->wait_for_exit("c"));
  EXPECT_TRUE(wait_until_true([&] { return processes_matching(markers.job).empty(); })) << markers.job;
  EXPECT_TRUE(wait_until_true([&] { return processes_matching(markers.nohup).empty(); })) << markers.nohup;
  EXPECT_EQ(processes_matching(markers.daemon).size(), 1u);
  EXPECT_EQ(processes_matching(markers.daemon_tty).size(), 1u);
  EXPECT_EQ(ptys->session_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, Containment,
                         ::testing::Values(Ending::kKill, Ending::kShellExit, Ending::kKillAll),
                         [](const auto& p) {
                           switch (p.param) {
                             case Ending::kKill:
                               return "kill";
                             case Ending::kShellExit:
                               return "shell_exit";
                             case Ending::kKillAll:
                               return "kill_all";
                           }
                           return "unknown";
                         });

// A closed tab or the application's exit hangs up on the session before it kills what remains: bash saves
// its history on the hang-up, and a process that ignores it is killed all the same.
class HangUp : public Containment {};

TEST_P(HangUp, TheShellSavesItsHistoryAndWhatIgnoresItIsKilled) {
  ScratchDir dir;
  const std::string history = dir.file("history");
  const std::string deaf = "sleep " + std::to_string(marker_number());
  ASSERT_TRUE(ptys->spawn(bash_request("h")).ok());
  ASSERT_TRUE(ptys->write("h", "HISTFILE=" + history + "; sh -c 'trap \"\" HUP; exec " + deaf +
                                   "' & echo mark-$((5*5))\r")
                  .ok());
  ASSERT_TRUE(sink->wait_for_output("h", "mark-25"));
  ASSERT_TRUE(wait_until_true([&] { return !processes_matching(deaf, true).empty(); }));

  GetParam() == Ending::kKill ? ptys->kill("h") : ptys->kill_all();
  ASSERT_TRUE(sink->wait_for_exit("h"));
  EXPECT_NE(read_file(history).find("echo mark-$((5*5))"), std::string::npos) << read_file(history);
  EXPECT_TRUE(wait_until_true([&] { return processes_matching(deaf).empty(); })) << deaf;
}

INSTANTIATE_TEST_SUITE_P(Endings, HangUp, ::testing::Values(Ending::kKill, Ending::kKillAll),
                         [](const auto& p) { return p.param == Ending::kKill ? "kill" : "kill_all"; });

TEST(ShellExit, ChildThatKeepsWritingIsEndedSoonAfter) {
  auto sink = std::make_shared<RecordingSink>();
  auto ptys = make_manager(sink);
  const std::string marker = "ticker-" + std::to_string(marker_number());
  ASSERT_TRUE(ptys->spawn(bash_request("w")).ok());
  ASSERT_TRUE(ptys->write("w", "sh -c 'while :; do echo tick; sleep 0.01; done; : " + marker + "' & sleep 0.2; exit\r").ok());
  ASSERT_TRUE(wait_until_true([&] { return !processes_matching(marker).empty(); }));
  ASSERT_TRUE(sink->wait_for_output("w", "tick"));
  ASSERT_TRUE(sink->wait_for_exit("w"));
  EXPECT_TRUE(wait_until_true([&] { return processes_matching(marker).empty(); }));
  EXPECT_EQ(ptys->session_count(), 0u);
  EXPECT_TRUE(ptys->wait_for_threads(5s));
}

}  // namespace
}  // namespace kavro::pty
