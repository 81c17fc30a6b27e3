#include "lib/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace kavro {
bool startup_tracing() {
  static const bool on = std::getenv("KAVRO_STARTUP_TRACE") != nullptr;  // NOLINT(concurrency-mt-unsafe)
  return on;
}

void startup_mark(const char* name) {
  if (!startup_tracing()) return;
  static std::mutex mu;
  static std::set<std::string> seen;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  {
    std::lock_guard lock(mu);
    if (!seen.insert(name).second) return;
  }
  // The steady clock is the clock the benchmark reads (CLOCK_MONOTONIC), so it can subtract its own start.
  std::fprintf(stderr, "kavro-startup %.1f %s\n", std::chrono::duration<double, std::milli>(now).count(), name);
}

}  // namespace kavro
