#pragma once
// The one pseudo-terminal interface the PTY service uses. Each platform supplies a backend behind it
// (posix/ here); the service never sees a file descriptor or a handle.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/expected.h"

namespace kavro::platform {

struct PtySize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

// A started process's identity. While any copy is held the process cannot be confused with another one:
// on Windows an open process handle, on POSIX an unreaped process (its pid stays reserved).
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual std::int64_t id() const = 0;
};

class PtyReader {
 public:
  virtual ~PtyReader() = default;
  // Blocks until bytes arrive. 0 means the stream has ended (the pseudo terminal was closed or every
  // process holding its other side has gone).
  virtual Expected<std::size_t> read(char* buf, std::size_t len) = 0;
};

class PtyWriter {
 public:
  virtual ~PtyWriter() = default;
  // Writes every byte or fails; blocks while the terminal's input buffer is full, and fails once the
  // pseudo terminal has been closed.
  virtual Status write_all(const char* data, std::size_t len) = 0;
  virtual Status flush() = 0;
};

class ChildKiller {
 public:
  virtual ~ChildKiller() = default;
  // Terminates the process. Safe after the process has ended and been waited for.
  virtual Status kill() = 0;
};

class Child {
 public:
  virtual ~Child() = default;
  virtual std::unique_ptr<ChildKiller> clone_killer() = 0;
  // Null when the platform exposes none.
  virtual std::shared_ptr<ProcessHandle> process_handle() const = 0;
  // Blocks until the process has ended; the exit status is of no interest to anyone.
  virtual Status wait() = 0;
  // Blocks until the process has ended (true) or interrupt_wait() has been called (false). An error of the
  // wait counts as an end.
  virtual bool wait_unless_interrupted() = 0;
  // Any thread: the current and every later wait_unless_interrupted() returns.
  virtual void interrupt_wait() = 0;
  // Whether the process has ended, without waiting.
  virtual bool has_exited() = 0;
};

struct CommandBuilder {
  std::string program;  // an absolute path: the caller decides where a bare name is found
  std::optional<std::string> arg0;  // what the program sees as its name; the path when none
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  // "NAME=value" entries the changes below apply to; the host's own environment when none.
  std::optional<std::vector<std::string>> base_environment;
  // Changes applied to the base environment, in order: removals, then settings.
  std::vector<std::string> env_remove;
  std::map<std::string, std::string> env_set;
};

class SlavePty {
 public:
  virtual ~SlavePty() = default;
  virtual Expected<std::unique_ptr<Child>> spawn_command(const CommandBuilder& cmd) = 0;
};

class MasterPty {
 public:
  // Destroying the master closes the pseudo terminal: readers get what is still buffered, then the end of
  // the stream; writers fail.
  virtual ~MasterPty() = default;
  virtual Status resize(PtySize size) = 0;
  virtual Expected<std::unique_ptr<PtyReader>> try_clone_reader() = 0;
  // The input side can be taken once.
  virtual Expected<std::unique_ptr<PtyWriter>> take_writer() = 0;
  // The process group the terminal runs in its foreground (a shell's job, or the shell itself); nothing
  // where the platform has no such notion (a pseudo console) or the terminal has none now.
  virtual std::optional<std::int64_t> foreground_process_group() { return std::nullopt; }
};

struct PtyPair {
  std::unique_ptr<MasterPty> master;
  std::unique_ptr<SlavePty> slave;
};

class PtySystem {
 public:
  virtual ~PtySystem() = default;
  virtual Expected<PtyPair> open_pair(PtySize size) = 0;
};

// The backend chosen at build time.
std::unique_ptr<PtySystem> native_pty_system();

}  // namespace kavro::platform
