#pragma once
// Shared pieces of the host tests: a channel that records events, scratch folders (scratch_dir.h), and views of this
// process and its children as the kernel sees them.
#include <dirent.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_probe.h"
#include "pty/event_sink.h"
#include "pty/pty_manager.h"
#include "scratch_dir.h"
#include "wait.h"

namespace kavro::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  Clock::time_point at;
};

// Records each event under the name and with the payload the page would see.
class RecordingSink : public pty::EventSink {
 public:
  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override {
    return record("pty-output-" + id, {{"gen", gen}, {"data", std::move(text)}});
  }
  void on_exit(const std::string& id, std::uint64_t gen) override { (void)record("pty-exit-" + id, {{"gen", gen}}); }

  void refuse_deliveries(bool refuse) {
    std::lock_guard lock(mu_);
    refuse_ = refuse;
  }

  // Deliveries refused so far.
  std::size_t refused() {
    std::lock_guard lock(mu_);
    return refused_;
  }

  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  // Copies only the matching events: waits evaluate this on every event, and a flood records thousands.
  std::vector<RecordedEvent> events_named(const std::string& name) {
    std::lock_guard lock(mu_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
      if (e.name == name) out.push_back(e);
    }
    return out;
  }

  // Output of one session and generation, joined.
  std::string output(const std::string& id, std::uint64_t gen = 0) {
    std::string out;
    for (auto& e : events_named("pty-output-" + id)) {
      if (gen == 0 || e.payload["gen"].get<std::uint64_t>() == gen) out += e.payload["data"].get<std::string>();
    }
    return out;
  }

  // `done` reads the events itself, so it runs unlocked; an event recorded meanwhile makes it look again
  // rather than be missed until the timeout.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mu_);
    for (;;) {
      const std::size_t seen = changes_;
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (changes_ == seen && cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
        lock.unlock();
        return done();
      }
    }
  }

  bool wait_for_output(const std::string& id, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return wait_until([&] { return output(id).find(text) != std::string::npos; }, timeout);
  }

  bool wait_for_exit(const std::string& id, std::chrono::milliseconds timeout = 10s) {
    return wait_until([&] { return !events_named("pty-exit-" + id).empty(); }, timeout);
  }

 private:
  bool record(std::string name, nlohmann::json payload) {
    const auto at = Clock::now();
    {
      std::lock_guard lock(mu_);
      if (refuse_) {
        ++refused_;
        ++changes_;
        cv_.notify_all();
        return false;
      }
      ++changes_;
      events_.push_back({std::move(name), std::move(payload), at});
    }
    cv_.notify_all();
    return true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  bool refuse_ = false;
  std::size_t refused_ = 0;
  std::size_t changes_ = 0;  // events and refusals: what a wait looks for
};

inline std::shared_ptr<pty::PtyManager> make_manager(std::shared_ptr<pty::EventSink> sink,
                                                     pty::Diagnostics diagnostics = pty::write_stderr_line) {
  return std::make_shared<pty::PtyManager>(std::move(sink), platform::native_pty_system(),
                                           platform::real_file_probe(), std::move(diagnostics));
}

// A bash without start-up files, so that nothing of the machine's configuration changes what it prints.
inline pty::SpawnRequest bash_request(const std::string& id, std::uint64_t gen = 1, std::uint16_t cols = 80,
                                      std::uint16_t rows = 24) {
  pty::SpawnRequest r;
  r.id = id;
  r.gen = gen;
  r.program = "bash";
  r.args = {"--norc", "--noprofile"};
  r.cols = cols;
  r.rows = rows;
  return r;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> dir_entries(const std::string& path) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

inline std::size_t open_fd_count() { return dir_entries("/proc/self/fd").size(); }
inline std::size_t thread_count() { return dir_entries("/proc/self/task").size(); }

// Live (not zombie) processes whose command line contains `needle`, e.g. "sleep 4711"; with `at_start`,
// only those whose command line begins with it (so "setsid sleep 4711" before its exec does not count).
inline std::vector<pid_t> processes_matching(const std::string& needle, bool at_start = false) {
  std::vector<pid_t> out;
  for (const auto& name : dir_entries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file("/proc/" + name + "/cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    auto at = cmdline.find(needle);
    if (at == std::string::npos || (at_start && at != 0)) continue;
    std::string stat = read_file("/proc/" + name + "/stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Children of this process that have not been reaped.
inline std::size_t child_process_count() {
  std::size_t n = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& name : dir_entries("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file("/proc/" + name + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    std::string ppid;
    rest >> state >> ppid;
    if (ppid == me) ++n;
  }
  return n;
}

// A number unlikely to collide with anything else running, for `sleep <n>` markers.
inline int marker_number() {
  static int next = 0;
  return 700000 + (::getpid() % 1000) * 100 + next++;
}

}  // namespace kavro::test
