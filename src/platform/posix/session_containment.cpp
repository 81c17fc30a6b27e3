// Linux containment: the shell leads its own session (it was spawned with setsid), and every process it
// starts stays in that session unless it deliberately leaves (setsid, as daemons do). Ending the session
// means hanging up on every live process whose session id is the shell's pid, then killing what remains. The shell is not reaped while the
// containment holds its handle, so that number cannot be recycled for another session under us.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "platform/containment.h"
#include "util/unique_fd.h"

namespace kavro::platform {
namespace {

struct ProcStat {
  char state = '?';
  pid_t session = -1;
};

bool read_stat(pid_t pid, ProcStat& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  kavro::posix::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buf[1024];
  ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command name may hold spaces and parentheses; the fields after the last ')' are fixed.
  const char* close = std::strrchr(buf, ')');
  if (close == nullptr) return false;
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  if (std::sscanf(close + 1, " %c %d %d %d", &out.state, &ppid, &pgrp, &session) != 4) return false;
  out.session = session;
  return true;
}

std::vector<pid_t> live_members(pid_t sid) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    ProcStat st;
    if (read_stat(static_cast<pid_t>(pid), st) && st.session == sid && st.state != 'Z' && st.state != 'X') {
      out.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(dir);
  return out;
}

// Signals pid only while it still belongs to the session: the pidfd pins the process we checked.
void signal_member(pid_t pid, pid_t sid, std::initializer_list<int> signals) {
  long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  if (pidfd < 0) {
    if (errno == ENOSYS) {
      for (int sig : signals) ::kill(pid, sig);
    }
    return;
  }
  kavro::posix::UniqueFd guard(static_cast<int>(pidfd));
  ProcStat st;
  if (read_stat(pid, st) && st.session == sid) {
    for (int sig : signals) ::syscall(SYS_pidfd_send_signal, guard.get(), sig, nullptr, 0);
  }
}

class SessionContainment final : public Containment {
 public:
  SessionContainment(std::shared_ptr<ProcessHandle> leader, pid_t sid)
      : leader_(std::move(leader)), sid_(sid) {}
  ~SessionContainment() override { end_processes(); }

  bool hang_up(std::chrono::milliseconds grace) override {
    if (ended_) return true;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (pid_t pid : live_members(sid_)) signal_member(pid, sid_, {SIGHUP, SIGCONT});
    for (;;) {
      if (live_members(sid_).empty()) return ended_ = true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void end_processes() override {
    // A member may fork between the scan and the kill; repeat until a scan finds nobody. Then nobody can
    // join any more: only a member's child enters a session.
    for (int pass = 0; pass < 200 && !ended_; ++pass) {
      auto members = live_members(sid_);
      if (members.empty()) ended_ = true;
      for (pid_t pid : members) signal_member(pid, sid_, {SIGKILL});
      if (pass > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::shared_ptr<ProcessHandle> leader_;  // keeps the session id reserved until the loop above is done
  pid_t sid_;
  bool ended_ = false;
};

}  // namespace

ContainmentResult contain_process(std::shared_ptr<ProcessHandle> process) {
  auto pid = static_cast<pid_t>(process->id());
  pid_t sid = ::getsid(pid);
  if (sid < 0) return ContainmentResult::failed("getsid", kavro::posix::os_error_text(errno));
  if (sid != pid) return ContainmentResult::failed("setsid", "the shell does not lead its own session");
  return ContainmentResult::contained(std::make_unique<SessionContainment>(std::move(process), sid));
}

}  // namespace kavro::platform
