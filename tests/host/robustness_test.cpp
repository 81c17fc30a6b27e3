/*
 * Puts the pseudo terminal session manager under load and failure: hundreds of short sessions,
 * twenty floods at once, a shell that reads nothing, and a terminal whose reads or writes fail.
 * The load tests run real bash processes and collect output through a RecordingSink or by pulling
 * it from an OutputMailbox. The failure tests build PtyManager over BrokenPty, whose parts talk
 * through one shared state and start no process. Results arrive from other threads, so tests wait
 * with a time limit for an exit event or a condition before they judge the outcome.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>

#include "lib/output_mailbox.h"
#include "lib/pty_events.h"
#include "support.h"

namespace kavro::pty {
namespace {

using namespace test;

TEST(Robustness, SpawnKillCyclesLeaveNothingBehind) {
  auto sink = std::make_shared<RecordingSink>();
  auto ptys = make_manager(sink);
  // One round first, so that lazily created process-wide resources are not counted as leaks.
  ASSERT_TRUE(ptys->spawn(bash_request("warm")).ok());
  ptys->kill("warm");
  ASSERT_TRUE(ptys->wait_for_threads(5s));
  ASSERT_TRUE(wait_until_true([] { return child_process_count() == 0; }));
  // The baseline is read only after the warm session's threads have ended and its shell is reaped.
  // Taken earlier, it would include their descriptors and threads, and a leak of the same size
  // would go unnoticed.
  const auto fds = open_fd_count();
  const auto threads = thread_count();

  for (int i = 0; i < 500; ++i) {
    // Seven ids take turns, so round 7 spawns "cycle-0" again with generation 8. Nothing waits
    // between rounds, so an id may be reused while its previous session is still winding down.
    const std::string id = "cycle-" + std::to_string(i % 7);
    auto st = ptys->spawn(bash_request(id, static_cast<std::uint64_t>(i + 1)));
    ASSERT_TRUE(st.ok()) << i << ": " << st.error();
    ptys->kill(id);
  }
  ASSERT_TRUE(ptys->wait_for_threads(30s));
  EXPECT_EQ(ptys->session_count(), 0u);
  EXPECT_TRUE(wait_until_true([] { return child_process_count() == 0; })) << child_process_count();
  // Fewer threads than the baseline is fine, more is a leak. The count comes from /proc, so it is
  // polled rather than read once.
  EXPECT_TRUE(wait_until_true([&] { return thread_count() <= threads; })) << thread_count() << " > " << threads;
  // Listing /proc/self/fd opens a descriptor of its own. Both readings include it, so the two
  // counts can be compared exactly.
  EXPECT_EQ(open_fd_count(), fds);
}

TEST(Robustness, TwentyFloodingSessionsDeliverEveryByte) {
  auto sink = std::make_shared<RecordingSink>();
  auto ptys = make_manager(sink);
  constexpr int kSessions = 20;
  constexpr int kLines = 50000;
  std::string expected;
  // The terminal turns the newline of seq into "\r\n", so the expected text does too. For 50000
  // lines that is 238894 digits and 100000 line end characters, 338894 bytes for each session.
  for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\r\n";

  // All shells are started before the first one gets its command, so that the floods overlap.
  for (int s = 0; s < kSessions; ++s) ASSERT_TRUE(ptys->spawn(bash_request("f" + std::to_string(s))).ok());
  for (int s = 0; s < kSessions; ++s) {
    ASSERT_TRUE(ptys->write("f" + std::to_string(s), "stty -echo; seq 1 " + std::to_string(kLines) + "; exit\r").ok());
  }
  for (int s = 0; s < kSessions; ++s) {
    const std::string id = "f" + std::to_string(s);
    // The output is searched as soon as the exit event is there, so this also fails if the exit
    // overtakes the last output. The search wants the numbers as one unbroken run; prompts before
    // or after it do no harm.
    ASSERT_TRUE(sink->wait_for_exit(id, 60s)) << id;
    EXPECT_NE(sink->output(id).find(expected), std::string::npos) << id << " lost or changed output";
  }
  EXPECT_TRUE(ptys->wait_for_threads(10s));
}

// The same floods as the page takes them: through the output mailbox, pulled one answer at a time, each
// acknowledged with the units the host counted (so flow control is on), the end only after the last byte.
TEST(Robustness, TwentyFloodsPulledFromTheMailboxArriveWholeAndInOrder) {
  auto mailbox = std::make_shared<OutputMailbox>();
  std::mutex mu;
  std::condition_variable arrived;
  // The handler ignores which session is ready and only wakes the loop below, which then asks each
  // unfinished session in turn.
  mailbox->set_ready_handler([&](const std::string&) {
    std::lock_guard lock(mu);
    arrived.notify_all();
  });
  auto ptys = make_manager(std::make_shared<PtyEvents>(mailbox));
  constexpr int kSessions = 20;
  constexpr int kLines = 100000;
  std::string expected;
  for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\r\n";

  struct Taken {
    std::string text;
    bool ended = false;
  };
  std::vector<Taken> taken(kSessions);
  const auto id_of = [](int s) { return "p" + std::to_string(s); };
  for (int s = 0; s < kSessions; ++s) {
    // Opened before the shell can print anything, for generation 1, which bash_request uses by
    // default.
    mailbox->open(id_of(s), 1);
    ASSERT_TRUE(ptys->spawn(bash_request(id_of(s))).ok());
    ASSERT_TRUE(ptys->write(id_of(s), "stty -echo; seq 1 " + std::to_string(kLines) + "; exit\r").ok());
  }
  // Without a deadline, an end that never arrives would keep the loop running forever; with it,
  // the checks after the loop name the session.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  int ended = 0;
  while (ended < kSessions && std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    for (int s = 0; s < kSessions; ++s) {
      // Nothing is taken after a session's end, so an end delivered before the last byte leaves
      // the text short and the search below fails.
      if (taken[s].ended) continue;
      // One answer for each session per round, so no session is drained completely while the
      // others wait.
      auto t = mailbox->take(id_of(s));
      if (t.kind == OutputMailbox::Taken::Kind::kOutput) {
        taken[s].text += t.data;
        (void)ptys->acknowledge(id_of(s), t.gen, t.units);
        any = true;
      } else if (t.kind == OutputMailbox::Taken::Kind::kEnd) {
        taken[s].ended = true;
        ++ended;
        any = true;
      }
    }
    if (!any) {
      std::unique_lock lock(mu);
      // The wait has no condition to check, so a wakeup sent between the last empty take and this
      // line is lost. The 20 ms limit bounds the delay that causes.
      arrived.wait_for(lock, 20ms);
    }
  }
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_TRUE(taken[s].ended) << id_of(s);
    EXPECT_NE(taken[s].text.find(expected), std::string::npos) << id_of(s) << " lost or changed output";
  }
  EXPECT_TRUE(ptys->wait_for_threads(10s));
}

TEST(Robustness, AShellThatNeverReadsNeverBlocksWrites) {
  auto sink = std::make_shared<RecordingSink>();
  std::vector<std::string> diagnostics;
  std::mutex diag_mu;
  auto ptys = make_manager(sink, [&](const std::string& line) {
    std::lock_guard lock(diag_mu);
    diagnostics.push_back(line);
  });
  ASSERT_TRUE(ptys->spawn(bash_request("deaf")).ok());
  // The terminal may echo the typed command, but that echo contains RE""ADY. Only the shell's own
  // output joins the quotes into READY, so the match proves that the command line is running and
  // sleep comes next.
  ASSERT_TRUE(ptys->write("deaf", "stty -echo; echo RE\"\"ADY; sleep 600\r").ok());
  ASSERT_TRUE(sink->wait_for_output("deaf", "READY"));

  // 8 MB into a terminal whose reader sleeps: far beyond every kernel buffer.
  auto writes = std::async(std::launch::async, [&] {
    const std::string chunk(4096, 'z');
    for (int i = 0; i < 2048; ++i) {
      if (!ptys->write("deaf", chunk).ok()) return false;
    }
    return true;
  });
  // Nobody reads the input while sleep runs, so a write that waited for the shell would keep the
  // future from getting ready. The ok results therefore mean that the text was accepted, not that
  // the shell received it.
  ASSERT_EQ(writes.wait_for(30s), std::future_status::ready) << "pty_write blocked";
  EXPECT_TRUE(writes.get());

  ptys->kill("deaf");
  EXPECT_TRUE(sink->wait_for_exit("deaf"));
  EXPECT_TRUE(ptys->wait_for_threads(5s)) << "the blocked writer did not end";
}

// A pseudo terminal whose input side breaks at the first write, to reach the state after the writer
// stopped while the session is still registered (on a real terminal that window is too short to hit); or
// whose output side fails at the first read while the shell runs on.
class BrokenPty : public platform::PtySystem {
 public:
  // State shared by all parts of one terminal except the writer. The mutex guards the flags that
  // change; reads_fail is set before any part exists and is read without it. Waits for different
  // flags use the same condition variable, hence notify_all everywhere.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool reads_fail = false;
    bool closed = false;
    bool killed = false;
    bool interrupted = false;
  };

  explicit BrokenPty(bool reads_fail = false) : reads_fail_(reads_fail) {}

  // Null until a pair has been opened. The returned state stays readable after the session and its
  // terminal are gone.
  std::shared_ptr<Shared> last_opened() {
    std::lock_guard lock(mu_);
    return last_;
  }

  Expected<platform::PtyPair> open_pair(platform::PtySize) override {
    auto shared = std::make_shared<Shared>();
    shared->reads_fail = reads_fail_;
    {
      std::lock_guard lock(mu_);
      last_ = shared;
    }
    platform::PtyPair pair;
    pair.master = std::make_unique<Master>(shared);
    pair.slave = std::make_unique<Slave>(shared);
    return pair;
  }

 private:
  struct Reader : platform::PtyReader {
    explicit Reader(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    // Either fails at once or blocks until the master is destroyed and then returns 0, the end of
    // output. It never delivers any text.
    Expected<std::size_t> read(char*, std::size_t) override {
      if (s->reads_fail) return Error{"Input/output error"};
      std::unique_lock lock(s->mu);
      s->cv.wait(lock, [&] { return s->closed; });
      return std::size_t{0};
    }
    std::shared_ptr<Shared> s;
  };
  struct Writer : platform::PtyWriter {
    Status write_all(const char*, std::size_t) override { return Error{"broken pipe"}; }
    Status flush() override { return ok_status(); }
  };
  struct Master : platform::MasterPty {
    explicit Master(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    // Releases a reader blocked in read. Killing the child does not, since that sets another flag.
    ~Master() override {
      std::lock_guard lock(s->mu);
      s->closed = true;
      s->cv.notify_all();
    }
    Status resize(platform::PtySize) override { return ok_status(); }
    Expected<std::unique_ptr<platform::PtyReader>> try_clone_reader() override {
      return std::unique_ptr<platform::PtyReader>(std::make_unique<Reader>(s));
    }
    Expected<std::unique_ptr<platform::PtyWriter>> take_writer() override {
      return std::unique_ptr<platform::PtyWriter>(std::make_unique<Writer>());
    }
    std::shared_ptr<Shared> s;
  };
  struct Killer : platform::ChildKiller {
    explicit Killer(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    Status kill() override {
      std::lock_guard lock(s->mu);
      s->killed = true;
      s->cv.notify_all();
      return ok_status();
    }
    std::shared_ptr<Shared> s;
  };
  // A child without a process: it runs until a Killer sets the flag and never exits by itself.
  struct Child : platform::Child {
    explicit Child(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    std::unique_ptr<platform::ChildKiller> clone_killer() override { return std::make_unique<Killer>(s); }
    std::shared_ptr<platform::ProcessHandle> process_handle() const override { return nullptr; }
    Status wait() override {
      std::unique_lock lock(s->mu);
      s->cv.wait(lock, [&] { return s->killed; });
      return ok_status();
    }
    // True means the child has ended, even if an interrupt came as well; false means interrupted
    // only. The interrupted flag is never cleared, so an interrupt that arrives before the wait is
    // not lost.
    bool wait_unless_interrupted() override {
      std::unique_lock lock(s->mu);
      s->cv.wait(lock, [&] { return s->killed || s->interrupted; });
      return s->killed;
    }
    void interrupt_wait() override {
      std::lock_guard lock(s->mu);
      s->interrupted = true;
      s->cv.notify_all();
    }
    bool has_exited() override {
      std::lock_guard lock(s->mu);
      return s->killed;
    }
    std::shared_ptr<Shared> s;
  };
  struct Slave : platform::SlavePty {
    explicit Slave(std::shared_ptr<Shared> shared) : s(std::move(shared)) {}
    Expected<std::unique_ptr<platform::Child>> spawn_command(const platform::CommandBuilder&) override {
      return std::unique_ptr<platform::Child>(std::make_unique<Child>(s));
    }
    std::shared_ptr<Shared> s;
  };

  const bool reads_fail_;
  std::mutex mu_;
  std::shared_ptr<Shared> last_;
};

TEST(WriterFailure, ReportsOnceThenWritesFailWithPtyClosed) {
  auto sink = std::make_shared<RecordingSink>();
  std::vector<std::string> lines;
  std::mutex mu;
  PtyManager ptys(sink, std::make_shared<BrokenPty>(), platform::real_file_probe(), [&](const std::string& l) {
    std::lock_guard lock(mu);
    lines.push_back(l);
  });
  ASSERT_TRUE(ptys.spawn(bash_request("broken")).ok());
  // The write is accepted although the terminal breaks on it; the failure only shows up later as a
  // diagnostic line.
  ASSERT_TRUE(ptys.write("broken", "first").ok());
  ASSERT_TRUE(wait_until_true([&] {
    std::lock_guard lock(mu);
    return !lines.empty();
  }));
  EXPECT_EQ(lines.front(), "pty broken: write failed: broken pipe");
  // Polled, because the report may be seen shortly before the manager starts to refuse writes.
  EXPECT_TRUE(wait_until_true([&] { return ptys.write("broken", "second").error() == "pty closed"; }));
  EXPECT_EQ(ptys.write_binary("broken", {1}).error(), "pty closed");
  // The failed writer did not end the session, so it takes this kill to get the exit event.
  ptys.kill("broken");
  EXPECT_TRUE(sink->wait_for_exit("broken"));
  EXPECT_TRUE(ptys.wait_for_threads(5s));
}

TEST(ReaderFailure, EndsTheSessionAndItsShell) {
  auto sink = std::make_shared<RecordingSink>();
  auto broken = std::make_shared<BrokenPty>(/*reads_fail=*/true);
  PtyManager ptys(sink, broken, platform::real_file_probe(), [](const std::string&) {});
  ASSERT_TRUE(ptys.spawn(bash_request("unread")).ok());
  EXPECT_TRUE(sink->wait_for_exit("unread"));
  auto shell = broken->last_opened();
  // Nobody calls kill here: the failed read alone must make the manager kill the shell, which
  // would otherwise run on without a reader.
  EXPECT_TRUE(wait_until_true([&] {
    std::lock_guard lock(shell->mu);
    return shell->killed;
  }));
  EXPECT_TRUE(wait_until_true([&] { return ptys.session_count() == 0; }));
  EXPECT_TRUE(ptys.wait_for_threads(5s));
  // Counted after the threads have ended, when a second exit event would already have been
  // recorded.
  EXPECT_EQ(sink->events_named("pty-exit-unread").size(), 1u);
}

}  // namespace
}  // namespace kavro::pty
