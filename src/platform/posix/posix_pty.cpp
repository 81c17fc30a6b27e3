// POSIX pseudo terminals. The master is non-blocking and every blocking wait is a poll() that also watches
// a close signal, because on Linux closing a descriptor does not wake a thread blocked on it: a closed
// pseudo terminal must end its readers even while some process outside the session keeps the other side
// open.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/unique_fd.h"
#include "platform/posix/home_dir.h"
#include "platform/environment.h"
#include "platform/pseudo_terminal.h"

namespace kavro::platform {
namespace {

using kavro::posix::os_error_text;
using kavro::posix::UniqueFd;

Error os_failure(const std::string& what, int err) { return Error{what + ": " + os_error_text(err)}; }

class CloseSignal {
 public:
  explicit CloseSignal(UniqueFd fd) : fd_(std::move(fd)) {}
  void fire() {
    if (fired_.exchange(true)) return;
    std::uint64_t one = 1;
    ssize_t r;
    do {
      r = ::write(fd_.get(), &one, sizeof one);
    } while (r < 0 && errno == EINTR);
  }
  bool fired() const { return fired_.load(std::memory_order_acquire); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> fired_{false};
};

// Waits until fd is ready for `events` or the pseudo terminal is closed. Returns false when closed.
bool wait_ready(int fd, short events, const CloseSignal& closed) {
  for (;;) {
    if (closed.fired()) return false;
    pollfd fds[2] = {{fd, events, 0}, {closed.fd(), POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return !closed.fired();
    }
    if (fds[1].revents != 0) return false;
    return true;  // ready, or an error condition the next read/write reports
  }
}

class PosixReader final : public PtyReader {
 public:
  PosixReader(UniqueFd fd, std::shared_ptr<CloseSignal> closed)
      : fd_(std::move(fd)), closed_(std::move(closed)) {}

  Expected<std::size_t> read(char* buf, std::size_t len) override {
    for (;;) {
      if (closed_->fired()) return drain(buf, len);
      ssize_t n = ::read(fd_.get(), buf, len);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return std::size_t{0};
      int err = errno;
      if (err == EINTR) continue;
      // EIO: every process has closed the other side; that is the end of the stream, not a failure.
      if (err == EIO) return std::size_t{0};
      if (err == EAGAIN || err == EWOULDBLOCK) {
        // Closed while waiting: the loop's first check drains what arrived meanwhile. A reader starved
        // past the exit watcher's quiet spell would otherwise lose the tail of the output.
        (void)wait_ready(fd_.get(), POLLIN, *closed_);
        continue;
      }
      return Error{os_error_text(err)};
    }
  }

 private:
  // After the close, what the terminal still buffers is handed out before the stream ends: the session's
  // processes are gone by then, so it is the finite tail of their output, which a reader that lagged
  // behind (a busy machine, many floods) would otherwise lose. Bounded, in case a process outside the
  // session keeps writing.
  std::size_t drain(char* buf, std::size_t len) {
    if (drained_ >= kMaxDrain) return 0;
    ssize_t n;
    do {
      n = ::read(fd_.get(), buf, std::min(len, kMaxDrain - drained_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;  // empty (EAGAIN), or every writer gone (EIO)
    drained_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }

  static constexpr std::size_t kMaxDrain = 4u << 20;
  UniqueFd fd_;
  std::shared_ptr<CloseSignal> closed_;
  std::size_t drained_ = 0;
};

class PosixWriter final : public PtyWriter {
 public:
  PosixWriter(UniqueFd fd, std::shared_ptr<CloseSignal> closed)
      : fd_(std::move(fd)), closed_(std::move(closed)) {}

  Status write_all(const char* data, std::size_t len) override {
    while (len > 0) {
      if (closed_->fired()) return Error{"pseudo terminal closed"};
      ssize_t n = ::write(fd_.get(), data, len);
      if (n > 0) {
        data += n;
        len -= static_cast<std::size_t>(n);
        continue;
      }
      int err = n == 0 ? EAGAIN : errno;
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (!wait_ready(fd_.get(), POLLOUT, *closed_)) return Error{"pseudo terminal closed"};
        continue;
      }
      return Error{os_error_text(err)};
    }
    return ok_status();
  }

  Status flush() override { return ok_status(); }

 private:
  UniqueFd fd_;
  std::shared_ptr<CloseSignal> closed_;
};

// The shell is waited for without being reaped; it is reaped when the last holder (the exit watcher's
// child object, the killer, the containment) lets go. Until then its pid cannot be recycled, so neither
// the killer nor the containment can ever signal an unrelated process.
class ProcessRecord final : public ProcessHandle {
 public:
  explicit ProcessRecord(pid_t pid) : pid_(pid) {}
  ~ProcessRecord() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  std::int64_t id() const override { return pid_; }

  Status signal(int sig) {
    if (::kill(pid_, sig) == 0 || errno == ESRCH) return ok_status();
    return Error{os_error_text(errno)};
  }

  bool has_exited() {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  Status wait() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) return Error{os_error_text(errno)};
    }
    return ok_status();
  }

 private:
  pid_t pid_;
};

class PosixKiller final : public ChildKiller {
 public:
  explicit PosixKiller(std::shared_ptr<ProcessRecord> proc) : proc_(std::move(proc)) {}
  Status kill() override { return proc_->signal(SIGKILL); }

 private:
  std::shared_ptr<ProcessRecord> proc_;
};

class PosixChild final : public Child {
 public:
  // The pidfd names this very process: it stays unreaped while proc_ lives.
  explicit PosixChild(pid_t pid)
      : proc_(std::make_shared<ProcessRecord>(pid)),
        exit_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
        interrupt_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  std::unique_ptr<ChildKiller> clone_killer() override { return std::make_unique<PosixKiller>(proc_); }
  std::shared_ptr<ProcessHandle> process_handle() const override { return proc_; }
  Status wait() override { return proc_->wait(); }
  bool has_exited() override { return proc_->has_exited(); }

  bool wait_unless_interrupted() override {
    // Without a pidfd (an older kernel) or an eventfd, the wait looks again every 20 ms.
    const int timeout = exit_fd_.valid() && interrupt_fd_.valid() ? -1 : 20;
    for (;;) {
      if (proc_->has_exited()) return true;
      if (interrupted_.load(std::memory_order_acquire)) return false;
      pollfd fds[2] = {{exit_fd_.get(), POLLIN, 0}, {interrupt_fd_.get(), POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return true;
    }
  }

  void interrupt_wait() override {
    interrupted_.store(true, std::memory_order_release);
    if (!interrupt_fd_.valid()) return;
    std::uint64_t one = 1;
    while (::write(interrupt_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

 private:
  std::shared_ptr<ProcessRecord> proc_;
  UniqueFd exit_fd_;       // readable once the process has ended
  UniqueFd interrupt_fd_;  // readable once interrupt_wait() was called; never read, so it stays so
  std::atomic<bool> interrupted_{false};
};

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> child_environment(const CommandBuilder& cmd) {
  std::vector<std::string> dropped = cmd.env_remove;
  for (const auto& [name, value] : cmd.env_set) dropped.push_back(name);
  auto env = without_variables(cmd.base_environment ? *cmd.base_environment : current_environment(),
                                      dropped);
  for (const auto& [name, value] : cmd.env_set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

class PosixSlave final : public SlavePty {
 public:
  PosixSlave(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  Expected<std::unique_ptr<Child>> spawn_command(const CommandBuilder& cmd) override {
    // A bare name would be looked up in PATH, empty and relative entries included.
    if (cmd.program.empty() || cmd.program.front() != '/') {
      return Error{"failed to start " + cmd.program + ": not an absolute path"};
    }
    // Everything is prepared before the spawn: the child only runs the file actions and exec.
    std::vector<std::string> argv_s{cmd.arg0.value_or(cmd.program)};
    argv_s.insert(argv_s.end(), cmd.args.begin(), cmd.args.end());
    std::vector<std::string> env_s = child_environment(cmd);
    auto argv = c_strings(argv_s);
    auto envp = c_strings(env_s);

    std::string cwd;
    if (cmd.cwd) {
      cwd = *cmd.cwd;
    } else {
      std::string home = posix::home_dir();
      if (is_directory(home)) cwd = home;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A new session first: the terminal opened below (without O_NOCTTY) becomes its controlling terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&actions, 0, path_.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    // Nothing of the host (web view sockets, other sessions' terminals) may leak into a shell.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, cmd.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return os_failure("failed to start " + cmd.program, rc);
    return std::unique_ptr<Child>(std::make_unique<PosixChild>(pid));
  }

 private:
  UniqueFd fd_;  // held until the child has its own; released with the slave
  std::string path_;
};

class PosixMaster final : public MasterPty {
 public:
  PosixMaster(UniqueFd fd, std::shared_ptr<CloseSignal> closed)
      : fd_(std::move(fd)), closed_(std::move(closed)) {}
  ~PosixMaster() override { closed_->fire(); }

  Status resize(PtySize size) override {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(fd_.get(), TIOCSWINSZ, &ws) != 0) return Error{os_error_text(errno)};
    return ok_status();
  }

  Expected<std::unique_ptr<PtyReader>> try_clone_reader() override {
    int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_failure("dup", errno);
    return std::unique_ptr<PtyReader>(std::make_unique<PosixReader>(UniqueFd(fd), closed_));
  }

  Expected<std::unique_ptr<PtyWriter>> take_writer() override {
    if (writer_taken_) return Error{"the input side was already taken"};
    int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_failure("dup", errno);
    writer_taken_ = true;
    return std::unique_ptr<PtyWriter>(std::make_unique<PosixWriter>(UniqueFd(fd), closed_));
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<CloseSignal> closed_;
  bool writer_taken_ = false;
};

class PosixPtySystem final : public PtySystem {
 public:
  Expected<PtyPair> open_pair(PtySize size) override {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return os_failure("posix_openpt", errno);
    if (::grantpt(master.get()) != 0) return os_failure("grantpt", errno);
    if (::unlockpt(master.get()) != 0) return os_failure("unlockpt", errno);
    char name[PATH_MAX];
    if (int rc = ::ptsname_r(master.get(), name, sizeof name); rc != 0) return os_failure("ptsname", rc);
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) return os_failure("open " + std::string(name), errno);

    termios tio{};
    if (::tcgetattr(slave.get(), &tio) == 0) {
      tio.c_iflag |= IUTF8;  // line editing erases whole UTF-8 characters
      ::tcsetattr(slave.get(), TCSANOW, &tio);
    }
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.cols;
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return os_failure("TIOCSWINSZ", errno);

    int flags = ::fcntl(master.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      return os_failure("fcntl", errno);
    }
    UniqueFd ev(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!ev.valid()) return os_failure("eventfd", errno);
    auto closed = std::make_shared<CloseSignal>(std::move(ev));

    PtyPair pair;
    pair.master = std::make_unique<PosixMaster>(std::move(master), closed);
    pair.slave = std::make_unique<PosixSlave>(std::move(slave), name);
    return pair;
  }
};

}  // namespace

std::unique_ptr<PtySystem> native_pty_system() { return std::make_unique<PosixPtySystem>(); }

}  // namespace kavro::platform
