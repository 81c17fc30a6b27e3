// PTY service benchmarks. Each figure is printed as `name: value (goal ...)`; ratios compare the service
// with a baseline measured in the same run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lib/pty_events.h"
#include "platform/file_probe.h"
#include "platform/pseudo_terminal.h"
#include "pty/pty_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kavro::pty::PtyManager;
using kavro::pty::SpawnRequest;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Counts what arrives and remembers when each output event came. Output goes through the host's own output
// mailbox and is taken from it as the page's pull would, so the figures include what the host pays for it.
class CountingChannel : public kavro::pty::EventSink {
 public:
  bool on_output(const std::string& id, std::uint64_t gen, std::string text) override {
    mailbox_->open(id, gen);  // as the spawn does in the application
    (void)events_.on_output(id, gen, std::move(text));
    auto taken = mailbox_->take(id);
    std::lock_guard lock(mu_);
    bytes_ += taken.data.size();
    times_.push_back(Clock::now());
    cv_.notify_all();
    return true;
  }
  void on_exit(const std::string& id, std::uint64_t gen) override {
    events_.on_exit(id, gen);
    (void)mailbox_->take(id);
    std::lock_guard lock(mu_);
    exits_++;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mu_);
    bytes_ = 0;
    exits_ = 0;
    times_.clear();
  }
  bool wait_exits(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return exits_ >= n; });
  }
  bool wait_output_events(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return times_.size() >= n; });
  }
  std::vector<Clock::time_point> times() {
    std::lock_guard lock(mu_);
    return times_;
  }
  std::size_t bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }

 private:
  std::shared_ptr<kavro::OutputMailbox> mailbox_ = std::make_shared<kavro::OutputMailbox>();
  kavro::PtyEvents events_{mailbox_};
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t bytes_ = 0;
  int exits_ = 0;
  std::vector<Clock::time_point> times_;
};

SpawnRequest bash(const std::string& id, std::uint64_t gen) {
  SpawnRequest r;
  r.id = id;
  r.gen = gen;
  r.program = "bash";
  r.args = {"--norc", "--noprofile"};
  return r;
}

const char* kSeqLine = "exec seq 1 2000000\r";

// The limit: the same shell and input on a bare pseudo terminal, read by a minimal loop until it ends.
double bare_seq_ms() {
  auto system = kavro::platform::native_pty_system();
  const auto start = Clock::now();
  auto pair = system->open_pair({24, 80});
  kavro::platform::CommandBuilder cmd;
  cmd.program = "/bin/bash";
  cmd.args = {"--norc", "--noprofile"};
  auto child = pair->slave->spawn_command(cmd);
  auto reader = std::move(*pair->master->try_clone_reader());
  auto writer = std::move(*pair->master->take_writer());
  pair->slave.reset();
  (void)writer->write_all(kSeqLine, std::strlen(kSeqLine));
  char buf[8192];
  for (;;) {
    auto n = reader->read(buf, sizeof buf);
    if (!n.ok() || *n == 0) break;
  }
  const double ms = ms_since(start);
  (void)(*child)->wait();
  return ms;
}

double service_seq_ms(PtyManager& ptys, CountingChannel& sink, std::uint64_t gen) {
  sink.reset();
  const auto start = Clock::now();
  if (!ptys.spawn(bash("seq", gen)).ok()) std::abort();
  (void)ptys.write("seq", kSeqLine);
  if (!sink.wait_exits(1, 60s)) std::abort();
  return ms_since(start);
}

// A figure with its spread: median, quartiles, range and count (as bench/stats.py prints them).
void print_spread(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto q = [&](double p) {
    const double pos = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
  };
  std::printf("%s: %.1f (IQR %.1f–%.1f, range %.1f–%.1f, n %zu)\n", name, q(0.5), q(0.25), q(0.75), v.front(),
              v.back(), v.size());
}

// A distribution-free 95 % interval for the median of sorted values: the order statistics k and n-k+1
// (1-based) with the largest k whose binomial tail stays within 2.5 %; the whole range for few values.
std::pair<double, double> median_interval(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  double tail = 0;
  double p = std::pow(0.5, static_cast<double>(n));  // P(X = 0) for X ~ Binomial(n, 1/2)
  std::size_t k = 0;
  while (k < n && tail + p <= 0.025) {
    tail += p;
    p = p * static_cast<double>(n - k) / static_cast<double>(k + 1);
    ++k;
  }
  if (k == 0) return {sorted.front(), sorted.back()};
  return {sorted[k - 1], sorted[n - k]};
}

struct PairedRatio {
  std::vector<double> ratios;  // sorted
  double median() const { return ratios[ratios.size() / 2]; }
  // Known to +-5 %: more pairs would not move the median by more than that.
  bool settled() const {
    if (ratios.size() < 5) return false;
    const auto [lo, hi] = median_interval(ratios);
    return lo >= median() * 0.95 && hi <= median() * 1.05;
  }
  void print(const char* name, const char* goal) const {
    const auto [lo, hi] = median_interval(ratios);
    std::printf("%s: %.2f (paired, n %zu; range %.2f–%.2f; median within %.2f–%.2f at 95 %%)%s\n", name, median(),
                ratios.size(), ratios.front(), ratios.back(), lo, hi, goal);
  }
};

PairedRatio paired(const std::vector<double>& ours, const std::vector<double>& theirs) {
  PairedRatio r;
  for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) r.ratios.push_back(ours[i] / theirs[i]);
  std::sort(r.ratios.begin(), r.ratios.end());
  return r;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

std::size_t entries_in(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(d);
  }
  return n;
}

// Children of this process, reaped or not yet.
std::size_t child_count() {
  std::size_t n = 0;
  const pid_t me = ::getpid();
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      char path[300];
      std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
      FILE* f = e->d_name[0] >= '0' && e->d_name[0] <= '9' ? std::fopen(path, "r") : nullptr;
      if (f == nullptr) continue;
      char buf[512] = {};
      const std::size_t len = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      const char* close = std::strrchr(buf, ')');
      char state = 0;
      int ppid = 0;
      if (len > 0 && close != nullptr && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == me) ++n;
    }
    ::closedir(d);
  }
  return n;
}

struct Resources {
  std::size_t fds;
  std::size_t threads;
  std::size_t children;
};

Resources resources() { return {entries_in("/proc/self/fd") - 1, entries_in("/proc/self/task"), child_count()}; }

}  // namespace

int main() {
  auto sink = std::make_shared<CountingChannel>();
  PtyManager ptys(sink, kavro::platform::native_pty_system(),
                  kavro::platform::real_file_probe());
  std::uint64_t gen = 1;

  // Throughput in pairs, the two one right after the other in turn, so that machine noise hits both alike;
  // pairs are added until the median of their ratios is known to +-5 % (or 40 pairs). Beside the wall time,
  // the CPU time this process spent reading (the service's threads against the bare read loop).
  {
    std::vector<double> bare, service, bare_cpu, service_cpu;
    auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, auto&& run) {
      const double cpu0 = cpu_seconds();
      wall.push_back(run());
      cpu.push_back((cpu_seconds() - cpu0) * 1000.0);
    };
    for (int i = 0; i < 40; ++i) {
      auto bare_run = [] { return bare_seq_ms(); };
      auto service_run = [&] { return service_seq_ms(ptys, *sink, gen++); };
      if (i % 2 == 0) {
        timed(bare, bare_cpu, bare_run);
        timed(service, service_cpu, service_run);
      } else {
        timed(service, service_cpu, service_run);
        timed(bare, bare_cpu, bare_run);
      }
      if (i + 1 >= 8 && paired(service, bare).settled()) break;
    }
    print_spread("pty.seq.bare_ms", bare);
    print_spread("pty.seq.service_ms", service);
    print_spread("pty.seq.bare_cpu_ms", bare_cpu);
    print_spread("pty.seq.service_cpu_ms", service_cpu);
    paired(service, bare).print("pty.seq.ratio", " (goal <= 1.10)");
    paired(service_cpu, bare_cpu).print("pty.seq.cpu_ratio", "");
    std::fflush(stdout);
  }

  // Echo latency of single keystrokes typed into cat, spaced like fast typing (20 ms apart).
  {
    sink->reset();
    if (!ptys.spawn(bash("echo", gen++)).ok()) std::abort();
    (void)ptys.write("echo", "exec cat\r");
    std::this_thread::sleep_for(300ms);
    std::vector<double> lat;
    sink->reset();
    // Letters only: one line of 1000 characters stays within the terminal's line buffer, so every key
    // gives exactly one echo and nothing else.
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_for(20ms);
      const auto t = Clock::now();
      (void)ptys.write("echo", std::string(1, static_cast<char>('a' + i % 26)));
      if (!sink->wait_output_events(1, 2s)) {
        std::fputs("pty.echo: no echo within 2 s\n", stderr);
        return 1;
      }
      lat.push_back(ms_since(t));
      sink->reset();
    }
    ptys.kill("echo");
    std::printf("pty.echo.p50_ms: %.3f (goal < 1)\n", percentile(lat, 0.5));
    std::printf("pty.echo.p99_ms: %.3f\n", percentile(lat, 0.99));
    std::fflush(stdout);
  }

  // Idle cost: 50 shells at their prompts for 10 s.
  {
    for (int i = 0; i < 50; ++i) (void)ptys.spawn(bash("idle" + std::to_string(i), gen++));
    std::this_thread::sleep_for(1s);
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const double cpu = cpu_seconds() - cpu0;
    const double wall = ms_since(t0) / 1000.0;
    std::printf("pty.idle50.cpu_percent: %.3f (goal < 1)\n", 100.0 * cpu / wall);
    std::fflush(stdout);
    ptys.new_client();  // as a reload would: they all end, and the service goes on
    (void)ptys.wait_for_threads(10s);
  }

  // A one-second flood: events per second, and the smallest gap between two events.
  {
    sink->reset();
    if (!ptys.spawn(bash("flood", gen++)).ok()) std::abort();
    (void)ptys.write("flood", "exec timeout 1 yes flood-line\r");
    if (!sink->wait_exits(1, 10s)) std::abort();
    auto times = sink->times();
    double min_gap = 1e9;
    for (std::size_t i = 1; i + 1 < times.size(); ++i) {
      min_gap = std::min(min_gap, std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    const double span = std::chrono::duration<double>(times.back() - times.front()).count();
    std::printf("pty.flood.events_per_s: %.1f (goal <= 62.5)\n", static_cast<double>(times.size() - 1) / span);
    std::printf("pty.flood.min_gap_ms: %.2f (goal >= 16)\n", min_gap);
    std::printf("pty.flood.mb_per_s: %.1f\n", static_cast<double>(sink->bytes()) / span / 1e6);
    std::fflush(stdout);
  }

  // Soak: 1,000 shells started and killed one after another, then 20 floods at once. What the host holds
  // afterwards (descriptors, threads, child processes) is what it held before.
  {
    (void)ptys.wait_for_threads(10s);
    const Resources before = resources();
    const auto start = Clock::now();
    sink->reset();
    for (int i = 0; i < 1000; ++i) {
      if (!ptys.spawn(bash("soak", gen++)).ok()) std::abort();
      ptys.kill("soak");
      if (!sink->wait_exits(i + 1, 10s)) {
        std::fprintf(stderr, "pty.soak: cycle %d did not end within 10 s\n", i);
        return 1;
      }
    }
    std::printf("pty.soak.cycle_ms: %.1f\n", ms_since(start) / 1000.0);
    sink->reset();
    for (int i = 0; i < 20; ++i) {
      const std::string id = "soak-flood" + std::to_string(i);
      if (!ptys.spawn(bash(id, gen++)).ok()) std::abort();
      (void)ptys.write(id, "exec timeout 2 yes flood-line\r");
    }
    if (!sink->wait_exits(20, 60s)) std::abort();
    (void)ptys.wait_for_threads(10s);
    const Resources after = resources();
    std::printf("pty.soak.fds: %zu before, %zu after (goal: equal)\n", before.fds, after.fds);
    std::printf("pty.soak.threads: %zu before, %zu after (goal: equal)\n", before.threads, after.threads);
    std::printf("pty.soak.children: %zu before, %zu after (goal: equal)\n", before.children, after.children);
    std::fflush(stdout);
  }
  ptys.kill_all();
  (void)ptys.wait_for_threads(10s);
  return 0;
}
