/*
 * Turns a named call with JSON arguments into work on the pty manager or the file-system functions
 * and hands the outcome to the caller's `respond`. `handle` picks the branch by name: short
 * commands are decoded, run and answered there, while starting and resizing a terminal are decoded
 * on the calling thread and then go through `run_on_pool`. Errors travel as values, and the first
 * argument that fails to decode ends the call with its own message before the command has done
 * anything.
 */
#include "lib/call_handler.h"

#include <algorithm>

#include "lib/args.h"

namespace kavro {
namespace {

Reply from_status(const Status& st) { return st ? Reply::success() : Reply::failure(st.error()); }

}  // namespace

CallHandler::CallHandler(std::shared_ptr<pty::PtyManager> ptys, std::shared_ptr<WorkerPool> pool, FsCommands fs)
    : ptys_(std::move(ptys)), pool_(std::move(pool)), fs_(std::move(fs)) {}

// `return respond(...), true` answers first and then returns true. True means that the name was
// known and the call is answered here or later, even if that answer is a failure.
bool CallHandler::handle(const std::string& command, const nlohmann::json& args, Responder respond) {
  ArgReader in(command, args);
  if (command == "pty_spawn") {
    spawn(args, std::move(respond));
  } else if (command == "pty_resize") {
    resize(args, std::move(respond));
  } else if (command == "pty_write") {
    auto id = in.string("id");
    if (!id) return respond(Reply::failure(id.error())), true;
    auto data = in.string("data");
    if (!data) return respond(Reply::failure(data.error())), true;
    respond(from_status(ptys_->write(*id, *data)));
  } else if (command == "pty_write_binary") {
    auto id = in.string("id");
    if (!id) return respond(Reply::failure(id.error())), true;
    auto data = in.bytes("data");
    if (!data) return respond(Reply::failure(data.error())), true;
    respond(from_status(ptys_->write_binary(*id, *data)));
  } else if (command == "pty_ack") {
    auto id = in.string("id");
    if (!id) return respond(Reply::failure(id.error())), true;
    auto gen = in.u64("gen");
    if (!gen) return respond(Reply::failure(gen.error())), true;
    auto units = in.u64("chars");
    if (!units) return respond(Reply::failure(units.error())), true;
    respond(from_status(ptys_->acknowledge(*id, *gen, *units)));
  } else if (command == "pty_kill") {
    auto id = in.string("id");
    if (!id) return respond(Reply::failure(id.error())), true;
    // No result of kill() is looked at, so once the id has decoded the answer is success.
    ptys_->kill(*id);
    respond(Reply::success());
  } else if (command == "get_home_dir") {
    respond(Reply::success(fs_.get_home_dir()));
  } else if (command == "path_exists") {
    auto path = in.string("path");
    if (!path) return respond(Reply::failure(path.error())), true;
    respond(Reply::success(fs_.path_exists(*path)));
  } else {
    return false;
  }
  return true;
}

void CallHandler::spawn(const nlohmann::json& args, Responder respond) {
  ArgReader in("pty_spawn", args);
  pty::SpawnRequest r;
  auto id = in.string("id");
  if (!id) return respond(Reply::failure(id.error()));
  auto gen = in.u64("gen");
  if (!gen) return respond(Reply::failure(gen.error()));
  auto program = in.string("program");
  if (!program) return respond(Reply::failure(program.error()));
  auto argv = in.strings("args");
  if (!argv) return respond(Reply::failure(argv.error()));
  auto cwd = in.string("cwd");
  if (!cwd) return respond(Reply::failure(cwd.error()));
  auto cols = in.u16("cols");
  if (!cols) return respond(Reply::failure(cols.error()));
  auto rows = in.u16("rows");
  if (!rows) return respond(Reply::failure(rows.error()));

  r.id = std::move(*id);
  r.gen = *gen;
  r.program = std::move(*program);
  r.args = std::move(*argv);
  r.cwd = std::move(*cwd);
  // Neither side goes below 2 here: a request for 0 columns and 24 rows starts as 2 by 24.
  r.cols = std::max<std::uint16_t>(*cols, 2);
  r.rows = std::max<std::uint16_t>(*rows, 2);
  // The task holds its own share of the manager and its own request, not `this`, so it does not
  // depend on the handler still existing when a worker gets to it.
  run_on_pool("pty_spawn", [ptys = ptys_, r = std::move(r)] { return from_status(ptys->spawn(r)); },
              std::move(respond));
}

void CallHandler::resize(const nlohmann::json& args, Responder respond) {
  ArgReader in("pty_resize", args);
  auto id = in.string("id");
  if (!id) return respond(Reply::failure(id.error()));
  auto cols = in.u16("cols");
  if (!cols) return respond(Reply::failure(cols.error()));
  auto rows = in.u16("rows");
  if (!rows) return respond(Reply::failure(rows.error()));
  run_on_pool(
      "pty_resize",
      [ptys = ptys_, id = std::move(*id), cols = *cols, rows = *rows] {
        return from_status(ptys->resize(id, cols, rows));
      },
      std::move(respond));
}

// `command` is kept as a bare pointer until the task runs, so pass a string literal or something
// that lives as long.
void CallHandler::run_on_pool(const char* command, std::function<Reply()> work, Responder respond) {
  pool_->post([command, work = std::move(work), respond = std::move(respond)] {
    Reply reply;
    try {
      reply = work();
    } catch (const std::exception& e) {
      reply = Reply::failure(std::string(command) + " failed unexpectedly: " + e.what());
    } catch (...) {
      reply = Reply::failure(std::string(command) + " failed unexpectedly");
    }
    // Stays outside the try block, where an exception from the responder would be taken for a
    // failure of the work.
    respond(std::move(reply));
  });
}

}  // namespace kavro
