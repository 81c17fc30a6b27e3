#pragma once
// A process this backend started. It is created suspended, so that its containment can take it in before
// it runs a single instruction (and before anything it starts could escape); it runs once contained, or
// once first waited for.
#include <windows.h>

#include <atomic>

#include "platform/pseudo_terminal.h"
#include "platform/win/wide.h"

namespace kavro::platform::win {

class WinProcess final : public ProcessHandle {
 public:
  WinProcess(UniqueHandle process, UniqueHandle thread, DWORD id)
      : process_(std::move(process)), thread_(std::move(thread)), id_(id) {}
  // A process never let run was never anyone's: it goes with its handle.
  ~WinProcess() override {
    if (!resumed_.load()) ::TerminateProcess(process_.get(), 1);
  }

  std::int64_t id() const override { return id_; }
  HANDLE handle() const { return process_.get(); }

  // Lets the process run; only the first call does anything.
  void resume() {
    if (resumed_.exchange(true)) return;
    ::ResumeThread(thread_.get());
    thread_.reset();
  }

 private:
  UniqueHandle process_;
  UniqueHandle thread_;  // the primary thread, until it has been resumed
  DWORD id_;
  std::atomic<bool> resumed_{false};
};

}  // namespace kavro::platform::win
