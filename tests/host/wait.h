#pragma once
// Waiting in tests for what a correct program reaches soon: a condition polled until a generous limit, so a
// busy machine never fails a test that holds.
#include <chrono>
#include <functional>
#include <thread>

namespace kavro::test {

using namespace std::chrono_literals;

inline bool wait_until_true(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

}  // namespace kavro::test
