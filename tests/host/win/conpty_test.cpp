// The ConPTY backend and job-object containment. The Containment and ProcessWait tests hold under Wine;
// the Live* ones need a pseudo console that passes a shell's output through whole (Windows 10 1809 or
// later), so the Wine run leaves them out.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/containment.h"
#include "platform/environment.h"
#include "platform/pseudo_terminal.h"
#include "platform/win/environment.h"
#include "platform/win/wide.h"
#include "pty/pty_manager.h"
#include "host/wait.h"
#include "win_helper.h"

namespace kavro::platform {
namespace {

using namespace std::chrono_literals;

struct Started {
  PtyPair pair;
  std::unique_ptr<Child> child;
};

// This test program, started on a pseudo console as a helper (win_helper.h).
Started start_helper(const std::vector<std::string>& args) {
  auto pair = native_pty_system()->open_pair(PtySize{24, 80});
  EXPECT_TRUE(pair) << (pair ? "" : pair.error());
  CommandBuilder cmd;
  cmd.program = win::to_utf8(test::self_path());
  cmd.args = {"--kavro-helper"};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  auto child = pair->slave->spawn_command(cmd);
  EXPECT_TRUE(child) << (child ? "" : child.error());
  return Started{std::move(*pair), std::move(*child)};
}

std::optional<DWORD> read_id(const std::string& path) {
  win::UniqueHandle f(::CreateFileW(win::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    0, nullptr));
  char buf[32] = {};
  DWORD got = 0;
  if (!f.valid() || !::ReadFile(f.get(), buf, sizeof buf - 1, &got, nullptr) || got == 0) return std::nullopt;
  return static_cast<DWORD>(std::strtoul(buf, nullptr, 10));
}

bool ended(HANDLE process, std::chrono::milliseconds limit) {
  return ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// A session's end takes the shell's whole tree with it: by terminating the job (what a kill or the shell's
// exit does), or by closing it (kill-on-close, when the host goes).
TEST(Containment, EndingTheSessionEndsTheProcessesTheShellStarted) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "job closed" : "job terminated");
    test::TempFolder dir;
    const std::string id_file = dir.file("grandchild");
    auto started = start_helper({"tree", id_file});
    ASSERT_TRUE(started.child);
    auto contained = contain_process(started.child->process_handle());
    ASSERT_FALSE(contained.failure) << contained.failure->step << ": " << contained.failure->os_error;

    ASSERT_TRUE(test::wait_until_true([&] { return read_id(id_file).has_value(); }, 60s)) << "the helper never ran";
    win::UniqueHandle grandchild(::OpenProcess(SYNCHRONIZE, FALSE, *read_id(id_file)));
    ASSERT_TRUE(grandchild.valid()) << win::last_error_text();
    EXPECT_FALSE(ended(grandchild.get(), 0ms));

    if (by_close) {
      contained.containment.reset();
    } else {
      contained.containment->end_processes();
    }
    EXPECT_TRUE(ended(grandchild.get(), 30s));
    EXPECT_TRUE(started.child->wait_unless_interrupted());
    EXPECT_TRUE(started.child->has_exited());
  }
}

TEST(ProcessWait, InterruptedWhileTheProcessRunsThenEndsWithIt) {
  auto started = start_helper({"sleep"});
  ASSERT_TRUE(started.child);
  auto killer = started.child->clone_killer();
  auto waited = std::async(std::launch::async, [&] { return started.child->wait_unless_interrupted(); });
  std::this_thread::sleep_for(50ms);
  started.child->interrupt_wait();
  EXPECT_FALSE(waited.get());
  EXPECT_FALSE(started.child->wait_unless_interrupted());  // stays interrupted
  EXPECT_FALSE(started.child->has_exited());
  ASSERT_TRUE(killer->kill());
  ASSERT_TRUE(started.child->wait());
  EXPECT_TRUE(started.child->has_exited());
  EXPECT_TRUE(killer->kill());  // again, after the end: still fine
}

// The stream's end is the console's close: a reader waiting in ReadFile gets it, whatever the shell
// still does, and the input side fails from then on. The input side can be taken once.
TEST(ConPty, ClosingTheConsoleEndsTheOutputStreamAndTheInput) {
  auto started = start_helper({"sleep"});
  ASSERT_TRUE(started.child);
  auto contained = contain_process(started.child->process_handle());
  auto reader = started.pair.master->try_clone_reader();
  auto writer = started.pair.master->take_writer();
  ASSERT_TRUE(reader && writer);
  EXPECT_FALSE(started.pair.master->take_writer());
  auto drained = std::async(std::launch::async, [r = std::move(*reader)] {
    char buf[8192];
    for (;;) {
      auto n = r->read(buf, sizeof buf);
      if (!n) return std::string("failed: ") + n.error();
      if (*n == 0) return std::string("ended");
    }
  });
  started.pair.slave.reset();
  started.pair.master.reset();
  ASSERT_EQ(drained.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(drained.get(), "ended");
  EXPECT_FALSE((*writer)->write_all("x", 1));
}

// Records what the service sends.
class Recorder final : public pty::EventSink {
 public:
  bool on_output(const std::string&, std::uint64_t, std::string text) override {
    std::lock_guard lock(mu_);
    text_ += text;
    return true;
  }
  void on_exit(const std::string&, std::uint64_t) override { exited_ = true; }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  bool exited() const { return exited_; }

 private:
  std::mutex mu_;
  std::string text_;
  std::atomic<bool> exited_{false};
};

// cmd.exe through the PTY service, as the interface starts it.
class LiveConPty : public ::testing::Test {
 protected:
  Status spawn_cmd(const std::string& id) {
    pty::SpawnRequest r;
    r.id = id;
    r.gen = 1;
    r.program = "cmd.exe";
    r.cols = 400;  // wide enough that no line the tests look for is wrapped
    return manager.spawn(r);
  }
  bool printed(const std::string& text) {
    return test::wait_until_true([&] { return events->text().find(text) != std::string::npos; }, 60s);
  }

  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  pty::PtyManager manager{events, native_pty_system(), real_file_probe(), [](const std::string&) {}};
};

// Input reaches the shell, its output comes back, a resize is accepted, and a kill ends it with the exit
// event.
TEST_F(LiveConPty, CmdEchoesThroughTheServiceAndEndsOnKill) {
  ASSERT_TRUE(spawn_cmd("live"));
  ASSERT_TRUE(manager.write("live", "echo kavro-%OS%\r"));
  EXPECT_TRUE(printed("kavro-Windows_NT")) << events->text();
  EXPECT_TRUE(manager.resize("live", 100, 30));
  manager.kill("live");
  EXPECT_TRUE(test::wait_until_true([&] { return events->exited(); }, 60s));
  EXPECT_TRUE(manager.wait_for_threads(30s));
}

// The shell sees the variables set for it, not NO_COLOR, and starts in USERPROFILE when no directory is
// asked for: the log-on's own from the registry, where it has one, else the host's.
TEST_F(LiveConPty, TheShellGetsItsVariablesAndStartsInUserprofile) {
  test::TempFolder home;
  const Environment base{"USERPROFILE=" + home.path(), "NO_COLOR=1", "SystemRoot=C:\\Windows",
                         "PATH=C:\\Windows\\System32"};
  manager.set_base_environment(base);
  const std::string profile = variable(win::refreshed_from_registry(base), "USERPROFILE").value_or(home.path());
  ASSERT_TRUE(spawn_cmd("env"));
  ASSERT_TRUE(manager.write("env", "echo [%TERM%][%COLORTERM%][%NO_COLOR%][%CD%]\r"));
  EXPECT_TRUE(printed("[xterm-256color][truecolor][%NO_COLOR%][" + profile + "]")) << events->text();
  manager.kill_all();
  EXPECT_TRUE(manager.wait_for_threads(30s));
}

}  // namespace
}  // namespace kavro::platform
