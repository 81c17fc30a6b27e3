#pragma once
// A table of the operations the page may call: each row names its operation, decodes its argument record,
// runs its handler on its thread and answers once. Its rows are the permission list: nothing else runs.
//
// The page names most operations directly; the program's commands travel inside one of them, `invoke`
// {cmd, args}, which gives the commands a name space of their own ("unknown command: <cmd>").
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/args.h"
#include "lib/worker_pool.h"
#include "util/expected.h"

namespace kavro {

struct Reply {
  bool ok = true;
  nlohmann::json value;  // on success (null for operations without a result)
  std::string error;     // on failure: the plain text the page receives

  static Reply success(nlohmann::json v = nullptr) { return Reply{true, std::move(v), {}}; }
  static Reply failure(std::string e) { return Reply{false, nullptr, std::move(e)}; }
};

// Called exactly once per call, from any thread.
using Responder = std::function<void(Reply)>;

// Where a handler runs: on the thread that delivers the page's calls (it must never wait there for a shell),
// or on the worker pool. Arguments are decoded on the calling thread either way.
enum class Runs { kOnCaller, kOnWorker };

// How the page reaches a row: by the operation's own name, or as a command inside `invoke`.
enum class Reached { kByName, kByInvoke };

struct Operation {
  std::string name;
  Reached reached = Reached::kByName;
  Runs runs = Runs::kOnCaller;
  // Decodes the argument record; then `respond` is called once, by the handler or with the decoding error.
  std::function<void(const nlohmann::json& args, Responder respond, WorkerPool& pool)> call;
};

struct NoArgs {};

namespace detail {

template <class R>
Reply to_reply(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, Reply>) {
    return std::forward<R>(result);
  } else if constexpr (std::is_same_v<T, Status>) {
    return result ? Reply::success() : Reply::failure(result.error());
  } else {
    return Reply::success(nlohmann::json(std::forward<R>(result)));
  }
}

// A handler takes the decoded arguments (or nothing, for NoArgs) and either answers itself through the
// responder it is given, or returns its answer: nothing, a Status, a Reply or a JSON value.
template <class Args, class Handler>
void run_handler(Handler& handler, Args args, Responder respond) {
  if constexpr (std::is_invocable_v<Handler&, Args&&, Responder>) {
    handler(std::move(args), std::move(respond));
  } else if constexpr (std::is_same_v<Args, NoArgs> && std::is_invocable_v<Handler&, Responder>) {
    handler(std::move(respond));
  } else if constexpr (std::is_same_v<Args, NoArgs> && std::is_invocable_v<Handler&>) {
    if constexpr (std::is_void_v<std::invoke_result_t<Handler&>>) {
      handler();
      respond(Reply::success());
    } else {
      respond(to_reply(handler()));
    }
  } else if constexpr (std::is_void_v<std::invoke_result_t<Handler&, Args&&>>) {
    handler(std::move(args));
    respond(Reply::success());
  } else {
    respond(to_reply(handler(std::move(args))));
  }
}

// What a handler on the pool answers when it fails unexpectedly.
Reply unexpected_failure(const std::string& operation, const std::exception_ptr& failure);

}  // namespace detail

// A row of the table.
template <class Args, class Handler>
Operation operation(std::string name, Reached reached, Runs runs, ArgDecoder<Args> decode, Handler handler) {
  Operation op{name, reached, runs, nullptr};
  op.call = [name, runs, decode = std::move(decode), handler = std::move(handler)](
                const nlohmann::json& args, Responder respond, WorkerPool& pool) mutable {
    auto decoded = decode(ArgReader(name, args));
    if (!decoded) return respond(Reply::failure(decoded.error()));
    if (runs == Runs::kOnCaller) return detail::run_handler<Args>(handler, std::move(*decoded), std::move(respond));
    pool.post([name, handler, args = std::move(*decoded), respond]() mutable {
      try {
        detail::run_handler<Args>(handler, std::move(args), respond);
      } catch (...) {
        respond(detail::unexpected_failure(name, std::current_exception()));
      }
    });
  };
  return op;
}

class OperationTable {
 public:
  explicit OperationTable(std::shared_ptr<WorkerPool> pool) : pool_(std::move(pool)) {}

  void add(Operation op);

  // The permission list: the operations the page may name.
  bool permits(const std::string& operation) const { return by_name_.count(operation) != 0; }
  // A call of the page. Anything that is not a row reached by name is refused.
  void call(const std::string& operation, const nlohmann::json& args, Responder respond) const;
  // A command inside `invoke`. False, with `respond` untouched, when there is no such command.
  bool call_command(const std::string& command, const nlohmann::json& args, Responder respond) const;

  // Every row without its handler, by name: what the bridge's other copies of this list must agree with.
  struct Listed {
    std::string name;
    Reached reached;
    Runs runs;
  };
  std::vector<Listed> listing() const;

 private:
  std::shared_ptr<WorkerPool> pool_;
  std::map<std::string, Operation, std::less<>> by_name_;
  std::map<std::string, Operation, std::less<>> by_invoke_;
};

}  // namespace kavro
