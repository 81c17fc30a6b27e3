#pragma once
// The program's seven commands, and pty_ack beside them: argument decoding, dispatch to the right thread,
// and replies.
//
// pty_write, pty_write_binary, pty_ack, pty_kill, get_home_dir and path_exists run to completion on the calling
// thread (the one that delivers interface calls) and never wait for a shell. pty_spawn and pty_resize run
// on the worker pool; their reply arrives from a worker thread.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/fs_commands.h"
#include "lib/worker_pool.h"
#include "pty/pty_manager.h"

namespace kavro {

struct Reply {
  bool ok = true;
  nlohmann::json value;  // on success (null for commands without a result)
  std::string error;     // on failure: the plain text the interface receives

  static Reply success(nlohmann::json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string e) { return Reply{false, nullptr, std::move(e)}; }
};

// Called exactly once per handled call, from any thread.
using Responder = std::function<void(Reply)>;

class CallHandler {
 public:
  CallHandler(std::shared_ptr<pty::PtyManager> ptys, std::shared_ptr<WorkerPool> pool, FsCommands fs);

  // False when `command` is not one of the seven: nothing has happened and `respond` was not called; the
  // framework answers the call as an unknown command.
  bool handle(const std::string& command, const nlohmann::json& args, Responder respond);

 private:
  void spawn(const nlohmann::json& args, Responder respond);
  void resize(const nlohmann::json& args, Responder respond);
  void run_on_pool(const char* command, std::function<Reply()> work, Responder respond);

  std::shared_ptr<pty::PtyManager> ptys_;
  std::shared_ptr<WorkerPool> pool_;
  FsCommands fs_;
};

}  // namespace kavro
