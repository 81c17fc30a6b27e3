// The PTY service on real pseudo terminals and a real bash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/environment.h"
#include "platform/posix/home_dir.h"
#include "pty/pty_manager.h"
#include "support.h"

namespace kavro::pty {
namespace {

using namespace test;

class PtyServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s)) << "session threads still running";
  }

  // Runs a command line and waits until it has finished. The marker is put together by the shell, so
  // the terminal's echo of the typed line never matches it.
  void run(const std::string& id, const std::string& line) {
    const std::string marker = "done" + std::to_string(++markers_);
    ASSERT_TRUE(ptys->write(id, line + "; echo " + marker.substr(0, 2) + "\"\"" + marker.substr(2) + "\r").ok());
    ASSERT_TRUE(sink->wait_for_output(id, marker)) << sink->output(id);
  }

  int markers_ = 0;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
};

TEST_F(PtyServiceTest, ShellThatPrintsAndExitsEndsWithOneExitEventOfItsGeneration) {
  ASSERT_TRUE(ptys->spawn(bash_request("p1", 7)).ok());
  ASSERT_TRUE(ptys->write("p1", "echo printed-$((40+2)); exit\r").ok());
  ASSERT_TRUE(sink->wait_for_exit("p1"));
  std::this_thread::sleep_for(200ms);  // anything late would show up now

  auto events = sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "pty-exit-p1");
  EXPECT_EQ(events.back().payload, nlohmann::json({{"gen", 7}}));
  std::size_t exits = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.payload["gen"], 7);
    if (e.name == "pty-exit-p1") ++exits;
    if (e.name == "pty-output-p1") {
      EXPECT_FALSE(e.payload["data"].get<std::string>().empty());
    }
  }
  EXPECT_EQ(exits, 1u);
  EXPECT_NE(sink->output("p1").find("printed-42"), std::string::npos);
  EXPECT_EQ(ptys->session_count(), 0u);
}

TEST_F(PtyServiceTest, InputArrivesInOrder) {
  ASSERT_TRUE(ptys->spawn(bash_request("order")).ok());
  run("order", "stty -echo");
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(ptys->write("order", "echo n" + std::to_string(i) + "\r").ok());
    expected += "n" + std::to_string(i) + "\r\n";
  }
  ASSERT_TRUE(sink->wait_for_output("order", "n49\r\n"));
  std::string out = sink->output("order");
  // Prompts interleave; the echoed lines must appear in the order they were typed.
  std::size_t pos = 0;
  for (int i = 0; i < 50; ++i) {
    pos = out.find("n" + std::to_string(i) + "\r\n", pos);
    ASSERT_NE(pos, std::string::npos) << i;
  }
}

// What reaches the shell, byte for byte: `od` prints the hex of exactly the bytes read in raw mode.
struct BytesCase {
  const char* name;
  bool binary;
  std::vector<std::uint8_t> bytes;
  std::string od_hex;
};

class InputBytes : public PtyServiceTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(InputBytes, ReachTheShellAsExpected) {
  const auto& c = GetParam();
  ASSERT_TRUE(ptys->spawn(bash_request("bytes")).ok());
  const auto count = std::count(c.od_hex.begin(), c.od_hex.end(), ' ');
  ASSERT_TRUE(ptys->write("bytes", "stty raw -echo; echo RE\"\"ADY; head -c " + std::to_string(count) +
                                       " | od -An -tx1; stty sane; echo DO\"\"NE\r")
                  .ok());
  ASSERT_TRUE(sink->wait_for_output("bytes", "READY"));
  std::string text(c.bytes.begin(), c.bytes.end());
  ASSERT_TRUE((c.binary ? ptys->write_binary("bytes", c.bytes) : ptys->write("bytes", text)).ok());
  ASSERT_TRUE(sink->wait_for_output("bytes", "DONE")) << sink->output("bytes");
  EXPECT_NE(sink->output("bytes").find(c.od_hex + "\n"), std::string::npos) << sink->output("bytes");
}

INSTANTIATE_TEST_SUITE_P(
    Table, InputBytes,
    // Application cursor keys (ESC O A, set by the program with ESC [ ? 1 h) reach it as they are.
    ::testing::Values(BytesCase{"esc_O_A_alone_unchanged", false, {27, 'O', 'A'}, " 1b 4f 41"},
                      BytesCase{"esc_O_H_alone_unchanged", false, {27, 'O', 'H'}, " 1b 4f 48"},
                      BytesCase{"esc_O_A_twice_unchanged", false, {27, 'O', 'A', 27, 'O', 'A'},
                                " 1b 4f 41 1b 4f 41"},
                      BytesCase{"esc_O_P_unchanged", false, {27, 'O', 'P'}, " 1b 4f 50"},
                      BytesCase{"binary_esc_O_A_unchanged", true, {27, 'O', 'A'}, " 1b 4f 41"},
                      BytesCase{"binary_high_bytes_unchanged", true, {0xff, 0x80, 0x00}, " ff 80 00"},
                      BytesCase{"text_utf8", false, {0xc3, 0xa9}, " c3 a9"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PtyServiceTest, UnknownIdsAndKills) {
  EXPECT_EQ(ptys->write("ghost", "x").error(), "no such pty");
  EXPECT_EQ(ptys->write_binary("ghost", {1}).error(), "no such pty");
  EXPECT_EQ(ptys->resize("ghost", 80, 24).error(), "no such pty");
  EXPECT_EQ(ptys->working_directory("ghost").error(), "no such pty");
  ptys->kill("ghost");  // succeeds, nothing happens
  EXPECT_EQ(ptys->session_count(), 0u);
}

TEST_F(PtyServiceTest, ResizeReachesTheShell) {
  ASSERT_TRUE(ptys->spawn(bash_request("size", 1, 100, 30)).ok());
  run("size", "stty size");
  EXPECT_NE(sink->output("size").find("30 100"), std::string::npos);
  ASSERT_TRUE(ptys->resize("size", 1, 0).ok());
  run("size", "stty size");
  EXPECT_NE(sink->output("size").find("2 2\r\n"), std::string::npos);
  ASSERT_TRUE(ptys->resize("size", 211, 57).ok());
  run("size", "echo cols=$(tput cols) lines=$(tput lines)");
  EXPECT_NE(sink->output("size").find("cols=211 lines=57"), std::string::npos);
}

TEST_F(PtyServiceTest, WorkingDirectoryAndEnvironment) {
  ScratchDir scratch("kavro-cwd ");  // a space, to show the directory is passed as it stands
  const std::string dir = scratch.path().string();
  ::setenv("NO_COLOR", "1", 1);
  auto r = bash_request("cwd");
  r.cwd = dir;
  ASSERT_TRUE(ptys->spawn(r).ok());
  ::unsetenv("NO_COLOR");
  run("cwd", "echo \"[$PWD] [$TERM] [$COLORTERM] [$FORCE_COLOR] [${NO_COLOR-unset}]\"");
  EXPECT_NE(sink->output("cwd").find("[" + dir + "] [xterm-256color] [truecolor] [3] [unset]"),
            std::string::npos)
      << sink->output("cwd");

  auto bad = bash_request("cwd-file");
  bad.cwd = "/etc/hostname";
  EXPECT_EQ(ptys->spawn(bad).error(), "directory does not exist: /etc/hostname");

  // An empty cwd starts in the home directory.
  ASSERT_TRUE(ptys->spawn(bash_request("home")).ok());
  run("home", "echo \"at:$PWD\"");
  EXPECT_NE(sink->output("home").find("at:" + platform::posix::home_dir()), std::string::npos);
}

// Where the shell is now, wherever it started: the directory it changed into, by the name the system
// gives it (a link followed), and none once that directory has been removed under it.
TEST_F(PtyServiceTest, WorkingDirectoryFollowsTheShell) {
  ScratchDir scratch;
  const auto dir = scratch / "a dir \xc3\xa9";
  std::filesystem::create_directories(dir / "gone");
  std::filesystem::create_directory_symlink(dir, scratch / "link");
  auto r = bash_request("where");
  r.cwd = scratch.path().string();
  ASSERT_TRUE(ptys->spawn(r).ok());
  auto where = [&] {
    auto cwd = ptys->working_directory("where");
    EXPECT_TRUE(cwd.ok()) << cwd.error();
    return cwd ? cwd->value_or("(removed)") : "";
  };
  EXPECT_EQ(where(), scratch.path().string());
  run("where", "cd 'link'");
  EXPECT_EQ(where(), dir.string());
  run("where", "cd gone && rmdir ../gone");
  EXPECT_EQ(where(), "(removed)");

  ASSERT_TRUE(ptys->write("where", "exit\r").ok());
  ASSERT_TRUE(sink->wait_for_exit("where"));
  EXPECT_EQ(ptys->working_directory("where").error(), "no such pty");
}

// What runs in the terminal's foreground: nothing at the prompt, the program's name while one runs, nothing
// again once it has ended; an unknown id is refused.
TEST_F(PtyServiceTest, ForegroundProgramIsTheJobTheShellRuns) {
  ASSERT_TRUE(ptys->spawn(bash_request("fg")).ok());
  auto foreground = [&] {
    auto program = ptys->foreground_program("fg");
    EXPECT_TRUE(program.ok()) << program.error();
    return program ? program->value_or("(shell)") : "";
  };
  run("fg", "echo ready");
  EXPECT_EQ(foreground(), "(shell)");
  ASSERT_TRUE(ptys->write("fg", "sleep 30\r").ok());
  EXPECT_TRUE(wait_until_true([&] { return foreground() == "sleep"; }));
  ASSERT_TRUE(ptys->write("fg", "\x03").ok());
  EXPECT_TRUE(wait_until_true([&] { return foreground() == "(shell)"; }));
  EXPECT_EQ(ptys->foreground_program("ghost").error(), "no such pty");
}

TEST_F(PtyServiceTest, ShellsStartFromTheEnvironmentTheProgramStartedWith) {
  // What the host sets for itself later (its rendering choice, GTK's changes) stays with the host, and the
  // desktop's marks of the program's own launch never reach a shell.
  auto env = platform::current_environment();
  for (const char* entry : {"KAVRO_TEST_AT_START=1", "DESKTOP_STARTUP_ID=kavro-1_TIME0", "XDG_ACTIVATION_TOKEN=t0k",
                            "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/kavro.desktop",
                            "GIO_LAUNCHED_DESKTOP_FILE_PID=4242"}) {
    env.emplace_back(entry);
  }
  ptys->set_base_environment(env);
  ::setenv("KAVRO_TEST_HOST_ONLY", "1", 1);
  ASSERT_TRUE(ptys->spawn(bash_request("env")).ok());
  ::unsetenv("KAVRO_TEST_HOST_ONLY");
  run("env", "echo \"[${KAVRO_TEST_AT_START-unset}] [${KAVRO_TEST_HOST_ONLY-unset}] [${DESKTOP_STARTUP_ID-unset}]"
             " [${XDG_ACTIVATION_TOKEN-unset}] [${GIO_LAUNCHED_DESKTOP_FILE-unset}]"
             " [${GIO_LAUNCHED_DESKTOP_FILE_PID-unset}] [$TERM]\"");
  EXPECT_NE(sink->output("env").find("[1] [unset] [unset] [unset] [unset] [unset] [xterm-256color]"), std::string::npos)
      << sink->output("env");
}

TEST_F(PtyServiceTest, ABareShellNameIsFoundOnAbsolutePathEntriesOnly) {
  // A bash planted where an empty or relative PATH entry points (the host's working directory) is never
  // started; the one on the first absolute entry is.
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string planted_dir = scratch.file("planted");
  ASSERT_EQ(::mkdir(planted_dir.c_str(), 0700), 0);
  for (const std::string& fake : {scratch.file("bash"), planted_dir + "/bash"}) {
    std::ofstream(fake) << "#!/bin/sh\necho planted-$((1+1))\nexec sleep 30\n";
    ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
  }
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  for (const char* path : {":/usr/bin:/bin", "planted:/usr/bin:/bin", ".:/usr/bin:/bin"}) {
    auto env = platform::without_variables(platform::current_environment(), {"PATH"});
    env.push_back(std::string("PATH=") + path);
    auto probe = make_manager(sink);
    probe->set_base_environment(env);
    const std::string id = "path" + std::to_string(++markers_);
    ASSERT_TRUE(probe->spawn(bash_request(id)).ok()) << path;
    ASSERT_TRUE(probe->write(id, "echo \"[$0] ok-$((2+2))\"\r").ok());
    EXPECT_TRUE(sink->wait_for_output(id, "[bash] ok-4")) << path << ": " << sink->output(id);
    EXPECT_EQ(sink->output(id).find("planted-2"), std::string::npos) << path;
    probe->kill_all();
    EXPECT_TRUE(probe->wait_for_threads(10s));
  }
  ASSERT_EQ(::chdir(here), 0);

  auto nowhere = platform::without_variables(platform::current_environment(), {"PATH"});
  nowhere.emplace_back("PATH=relative:");
  ptys->set_base_environment(nowhere);
  EXPECT_EQ(ptys->spawn(bash_request("nowhere")).error(), "failed to start bash: not found on PATH");
}

TEST_F(PtyServiceTest, ANewPageHearsNothingOfTheOldPagesShellsUntilItTakesThemBackAndEndsTheRestAfterItsGrace) {
  ptys->set_hold_grace(300ms);
  const std::string job = "sleep " + std::to_string(marker_number());
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());
  ASSERT_TRUE(
      ptys->write("tab", job + " & echo \"pi\"\"d=[$$]\"; while :; do echo old-$((1+1)); sleep 0.01; done\r").ok());
  ASSERT_TRUE(sink->wait_for_output("tab", "old-2"));
  const std::string out = sink->output("tab");
  const auto at = out.find("pid=[") + 5;
  const pid_t old_shell = std::stoi(out.substr(at, out.find(']', at) - at));
  auto late = bash_request("late", 1);
  late.client = ptys->current_client();  // asked for by the old page, started only after it was replaced

  ptys->new_client();
  const std::size_t heard = sink->events().size();
  EXPECT_EQ(ptys->spawn(late).error(), "pty late: the page that asked for it is gone");
  // Held, the shell goes on.
  EXPECT_EQ(::kill(old_shell, 0), 0);
  // Nobody takes it back: after the grace period it ends, with its job, and its end reaches no page.
  EXPECT_TRUE(wait_until_true([&] { return ::kill(old_shell, 0) != 0; }));
  EXPECT_TRUE(processes_matching(job, true).empty());
  EXPECT_TRUE(ptys->held().empty());
  ASSERT_TRUE(ptys->spawn(bash_request("tab", 1)).ok());

  run("tab", "echo new-$((2+3))");
  EXPECT_NE(sink->output("tab").find("new-5"), std::string::npos);
  const auto events = sink->events();
  for (std::size_t i = heard; i < events.size(); ++i) {
    EXPECT_EQ(events[i].payload.value("data", "").find("old-2"), std::string::npos) << "old output reached the new page";
  }
  EXPECT_TRUE(sink->events_named("pty-exit-tab").empty()) << "the old shell's end reached the new page";
  EXPECT_TRUE(sink->events_named("pty-output-late").empty());
}

TEST_F(PtyServiceTest, SpawningARunningIdFailsAndLeavesItAlone) {
  ASSERT_TRUE(ptys->spawn(bash_request("dup", 1)).ok());
  run("dup", "stty -echo");
  EXPECT_EQ(ptys->spawn(bash_request("dup", 2)).error(), "pty dup already exists");
  EXPECT_EQ(ptys->session_count(), 1u);
  run("dup", "echo still-$((1+1))");
  EXPECT_NE(sink->output("dup", 1).find("still-2"), std::string::npos);
  std::this_thread::sleep_for(100ms);
  for (const auto& e : sink->events()) EXPECT_EQ(e.payload["gen"], 1) << e.name;
}

TEST_F(PtyServiceTest, RespawnAfterKillKeepsGenerationsApart) {
  ASSERT_TRUE(ptys->spawn(bash_request("re", 1)).ok());
  run("re", "stty -echo");
  ptys->kill("re");
  ASSERT_TRUE(ptys->spawn(bash_request("re", 2)).ok());

  ASSERT_TRUE(sink->wait_for_exit("re"));
  auto exits = sink->events_named("pty-exit-re");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].payload["gen"], 1);

  // The old shell's exit watcher ran its quiet period by now; the new session must still be there.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(ptys->session_count(), 1u);
  run("re", "echo second-$((2*2))");
  EXPECT_NE(sink->output("re", 2).find("second-4"), std::string::npos);
  EXPECT_EQ(sink->events_named("pty-exit-re").size(), 1u);
}

TEST_F(PtyServiceTest, Utf8SplitAcrossReadsAndInvalidBytes) {
  ASSERT_TRUE(ptys->spawn(bash_request("utf8")).ok());
  run("utf8", "printf 'x\\303'; sleep 0.2; printf '\\251y\\n'; printf 'a\\377b\\n'");
  const std::string out = sink->output("utf8");
  EXPECT_NE(out.find("x\xC3\xA9y"), std::string::npos);
  EXPECT_NE(out.find("ab\r\n"), std::string::npos);
}

TEST_F(PtyServiceTest, FloodIsCoalescedAtMostOneEventPer16ms) {
  ASSERT_TRUE(ptys->spawn(bash_request("flood")).ok());
  run("flood", "stty -echo");
  const auto before = sink->events_named("pty-output-flood").size();
  // The rule holds for every pair of events however fast the build is; a slow (sanitized) one only takes
  // longer to send enough of them.
  constexpr std::size_t kEvents = 20;
  ASSERT_TRUE(ptys->write("flood", "yes flood-line\r").ok());
  ASSERT_TRUE(sink->wait_until([&] { return sink->events_named("pty-output-flood").size() >= before + kEvents; }, 60s));
  ASSERT_TRUE(ptys->write("flood", "\x03").ok());
  auto events = sink->events_named("pty-output-flood");
  for (std::size_t i = before + 1; i < before + kEvents; ++i) {
    // Each send starts 16 ms after the previous one has finished.
    EXPECT_GE(events[i].at - events[i - 1].at, 16ms) << "events " << i - 1 << " and " << i;
  }
}

TEST_F(PtyServiceTest, FirstOutputAfterAQuietSpellLeavesWithoutWaitingForMore) {
  ASSERT_TRUE(ptys->spawn(bash_request("quiet")).ok());
  run("quiet", "stty -echo");
  // Nothing follows the line for half a minute: an event held until more output came would bring both.
  ASSERT_TRUE(ptys->write("quiet", "echo ping; sleep 30; echo after\r").ok());
  ASSERT_TRUE(sink->wait_for_output("quiet", "ping\r\n"));
  EXPECT_EQ(sink->output("quiet").find("after"), std::string::npos);
}

TEST_F(PtyServiceTest, AnUndeliverableEventStopsThatSessionsOutputForGood) {
  ASSERT_TRUE(ptys->spawn(bash_request("lost")).ok());
  run("lost", "stty -echo");
  sink->refuse_deliveries(true);
  ASSERT_TRUE(ptys->write("lost", "echo refused\r").ok());
  ASSERT_TRUE(sink->wait_until([&] { return sink->refused() > 0; }));
  sink->refuse_deliveries(false);
  const auto delivered = sink->events_named("pty-output-lost").size();

  // The shell is still read (it never blocks), but nothing more is sent; the exit event still is.
  ASSERT_TRUE(ptys->write("lost", "seq 1 20000; echo after\r").ok());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink->events_named("pty-output-lost").size(), delivered);
  ptys->kill("lost");
  EXPECT_TRUE(sink->wait_for_exit("lost"));
}

}  // namespace
}  // namespace kavro::pty

namespace kavro::pty {
namespace {

using namespace test;

class PreparedShellTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s)) << "session threads still running";
  }
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
  const std::string home = platform::posix::home_dir();
};

TEST_F(PreparedShellTest, TheFirstMatchingSpawnTakesTheRunningShellAtItsOwnSize) {
  ptys->prepare("bash", {"--norc", "--noprofile"}, home);
  ASSERT_EQ(child_process_count(), 1u);
  std::this_thread::sleep_for(200ms);  // it prints its prompt into the terminal meanwhile
  ASSERT_TRUE(ptys->spawn(bash_request("taken", 4, 101, 31)).ok());
  EXPECT_EQ(child_process_count(), 1u);  // no second shell
  ASSERT_TRUE(ptys->write("taken", "stty size; echo \"at:$PWD\"\r").ok());
  EXPECT_TRUE(sink->wait_for_output("taken", "31 101"));
  EXPECT_TRUE(sink->wait_for_output("taken", "at:" + home));
  for (const auto& e : sink->events()) EXPECT_EQ(e.payload["gen"], 4);
}

TEST_F(PreparedShellTest, ADifferentRequestDiscardsIt) {
  ptys->prepare("bash", {"--norc", "--noprofile"}, home);
  auto other = bash_request("other");
  other.args = {"--norc"};
  ASSERT_TRUE(ptys->spawn(other).ok());
  EXPECT_TRUE(wait_until_true([] { return child_process_count() == 1; }));
  ASSERT_TRUE(ptys->write("other", "echo fresh-$((3*3))\r").ok());
  EXPECT_TRUE(sink->wait_for_output("other", "fresh-9"));
  // Taken or not, there is only ever one prepared shell, and the next spawn starts its own.
  ASSERT_TRUE(ptys->spawn(bash_request("later")).ok());
  EXPECT_TRUE(wait_until_true([] { return child_process_count() == 2; }));
}

// The prepared shell has the integration: a spawn with it switched off must not be handed it.
TEST_F(PreparedShellTest, OnlyASpawnWithTheIntegrationTakesIt) {
  struct Case {
    std::string id;
    std::optional<bool> integration;
    bool taken;
  };
  for (const Case& c : {Case{"absent", std::nullopt, true}, Case{"on", true, true}, Case{"off", false, false}}) {
    ptys->prepare("bash", {}, home);
    ASSERT_EQ(child_process_count(), 1u);
    auto r = bash_request(c.id);
    r.args = {};
    r.integration = c.integration;
    ASSERT_TRUE(ptys->spawn(r).ok());
    ASSERT_TRUE(ptys->write(c.id, "echo \"[cmd-$(tr '\\0' ' ' </proc/$$/cmdline)]\"\r").ok());
    EXPECT_TRUE(sink->wait_for_output(c.id, c.taken ? "[cmd-bash --rcfile " : "[cmd-bash ]")) << sink->output(c.id);
    EXPECT_TRUE(wait_until_true([] { return child_process_count() == 1; }));
    ptys->kill(c.id);
    EXPECT_TRUE(sink->wait_for_exit(c.id));
    EXPECT_TRUE(wait_until_true([] { return child_process_count() == 0; }));
  }
}

TEST_F(PreparedShellTest, NoneStartsOnceExitHasBegun) {
  ptys->kill_all();
  ptys->prepare("bash", {"--norc", "--noprofile"}, home);
  EXPECT_EQ(child_process_count(), 0u);
  EXPECT_EQ(ptys->spawn(bash_request("after-exit")).error(), "pty after-exit: the application is exiting");
  EXPECT_TRUE(wait_until_true([] { return child_process_count() == 0; }));
}

TEST_F(PreparedShellTest, ANewPageKeepsIt) {
  ptys->prepare("bash", {"--norc", "--noprofile"}, home);
  ASSERT_EQ(child_process_count(), 1u);
  ptys->new_client();
  ASSERT_TRUE(ptys->spawn(bash_request("first")).ok());
  EXPECT_EQ(child_process_count(), 1u);
  ASSERT_TRUE(ptys->write("first", "echo kept-$((4*4))\r").ok());
  EXPECT_TRUE(sink->wait_for_output("first", "kept-16"));
}

TEST_F(PreparedShellTest, ExitingWithoutARequestEndsIt) {
  ptys->prepare("bash", {"--norc", "--noprofile"}, home);
  ASSERT_EQ(child_process_count(), 1u);
  ptys->kill_all();
  EXPECT_TRUE(ptys->wait_for_threads(5s));
  EXPECT_TRUE(wait_until_true([] { return child_process_count() == 0; }));
}

}  // namespace
}  // namespace kavro::pty
