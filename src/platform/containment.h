#pragma once
// Keeps a shell and everything it starts together, so that ending a session ends the whole tree.
// Windows: a job object with kill-on-close. Linux: the shell leads its own session; closing ends every
// process still in that session (a program that deliberately started a session of its own is left alone).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/pseudo_terminal.h"

namespace kavro::platform {

class Containment {
 public:
  // Ends every process still contained.
  virtual ~Containment() = default;
  // Tells every process contained so far that its terminal hung up (SIGHUP, and SIGCONT for a stopped one):
  // a shell saves its history and passes the hang-up to its jobs. Then waits, at most `grace`, until none of
  // them runs any more; false when some still run.
  virtual bool hang_up(std::chrono::milliseconds grace) = 0;
  // Ends every process contained so far; it may be called again.
  virtual void end_processes() = 0;
};

struct ContainmentFailure {
  std::string step;      // the platform call that failed, e.g. "getsid"
  std::string os_error;  // the operating system's text
};

class ContainmentResult {
 public:
  static ContainmentResult contained(std::unique_ptr<Containment> c) {
    ContainmentResult r;
    r.containment = std::move(c);
    return r;
  }
  static ContainmentResult failed(std::string step, std::string os_error) {
    ContainmentResult r;
    r.failure = ContainmentFailure{std::move(step), std::move(os_error)};
    return r;
  }
  std::unique_ptr<Containment> containment;
  std::optional<ContainmentFailure> failure;
};

// The containment keeps `process` until it has ended the tree.
ContainmentResult contain_process(std::shared_ptr<ProcessHandle> process);

}  // namespace kavro::platform
