/*
 * Sends JSON commands through a CallHandler backed by a real PtyManager and a worker pool, and
 * checks the replies and the threads they arrive on. The fixture's call() turns the callback
 * interface into a blocking one and returns an Answer, which the tests then inspect. Malformed
 * arguments, unknown commands and refused spawns must also leave the manager without a session.
 * The resize test runs bash and reads the terminal size back through the recording sink.
 */
#include "lib/call_handler.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/posix/home_dir.h"
#include "support.h"

namespace kavro {
namespace {

using nlohmann::json;
using namespace test;

// For a declined command only handled is meaningful: the other fields keep their defaults, and
// replied_on is then the id of no thread.
struct Answer {
  bool handled = false;
  Reply reply;
  std::thread::id replied_on;
  bool replied_before_return = false;
};

class CallHandlerTest : public ::testing::Test {
 protected:
  Answer call(const std::string& command, const json& args) {
    // The callback shares ownership of the promise, because it may run on a worker thread while
    // this function is still waiting. The thread id is taken inside the callback, the only place
    // where the replying thread can be seen.
    auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
    auto future = promise->get_future();
    Answer a;
    a.handled = handler.handle(command, args, [promise](Reply r) {
      promise->set_value({std::move(r), std::this_thread::get_id()});
    });
    // A declined command gets no reply, so waiting for one would only fail.
    if (!a.handled) return a;
    // A zero wait just polls. A quick worker could also have replied by now, so only replied_on
    // tells for certain which thread answered.
    a.replied_before_return = future.wait_for(0s) == std::future_status::ready;
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << command;
    auto [reply, thread] = future.get();
    a.reply = std::move(reply);
    a.replied_on = thread;
    return a;
  }

  // Ends the sessions a test left running and then waits for their threads, so that none carries
  // on into the next test.
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s));
  }

  // Members are initialised in the order they are declared: the manager needs the sink, and the
  // handler needs the manager.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<pty::PtyManager> ptys = make_manager(sink);
  CallHandler handler{ptys, std::make_shared<WorkerPool>(2), native_fs_commands()};
};

// A complete, valid record for pty_spawn. The tests change one or two keys of it, so that a
// failure can only come from those.
json spawn_args(const std::string& id = "t1") {
  return json{{"id", id},    {"gen", 1},         {"program", "bash"}, {"args", json::array({"--norc"})},
              {"cwd", ""},   {"cols", 80},       {"rows", 24}};
}

// Takes the record by value, so the caller's copy stays as it was. Passing nullptr stores a JSON
// null under the key, which is a different case from without(), where the key is gone.
json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}

json without(json base, const std::string& key) {
  base.erase(key);
  return base;
}

struct ArgCase {
  const char* name;
  std::string command;
  json args;
  std::string key;  // the key the error must name
};

// Each case gets a fixture of its own, so the session count checked at the end concerns that one
// call.
class ArgumentErrors : public CallHandlerTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentErrors, NameCommandAndKeyAndDoNothing) {
  const auto& c = GetParam();
  Answer a = call(c.command, c.args);
  ASSERT_TRUE(a.handled);
  ASSERT_FALSE(a.reply.ok);
  // The backquotes are part of the search because a bare key could match by accident: "id" also
  // occurs in the word "invalid".
  EXPECT_NE(a.reply.error.find("`" + c.key + "`"), std::string::npos) << a.reply.error;
  EXPECT_NE(a.reply.error.find("`" + c.command + "`"), std::string::npos) << a.reply.error;
  EXPECT_EQ(ptys->session_count(), 0u);
}

// The id x belongs to no session, yet the argument error is expected, so arguments must be decoded
// before the session is looked up. A gen of 2.0 is refused although it is a whole number, because
// JSON holds it as a float. The names become part of the test names and have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{"spawn_missing_cwd", "pty_spawn", without(spawn_args(), "cwd"), "cwd"},
        ArgCase{"spawn_null_cwd", "pty_spawn", with(spawn_args(), "cwd", nullptr), "cwd"},
        ArgCase{"spawn_cols_too_big", "pty_spawn", with(spawn_args(), "cols", 70000), "cols"},
        ArgCase{"spawn_rows_negative", "pty_spawn", with(spawn_args(), "rows", -1), "rows"},
        ArgCase{"spawn_gen_negative", "pty_spawn", with(spawn_args(), "gen", -1), "gen"},
        ArgCase{"spawn_gen_fraction", "pty_spawn", with(spawn_args(), "gen", 1.5), "gen"},
        ArgCase{"spawn_gen_integral_float", "pty_spawn", with(spawn_args(), "gen", 2.0), "gen"},
        ArgCase{"spawn_gen_string", "pty_spawn", with(spawn_args(), "gen", "1"), "gen"},
        ArgCase{"spawn_args_not_strings", "pty_spawn", with(spawn_args(), "args", json::array({1})), "args"},
        ArgCase{"spawn_args_string", "pty_spawn", with(spawn_args(), "args", "-l"), "args"},
        // The first listed key that fails is the one reported.
        ArgCase{"spawn_order", "pty_spawn", with(with(spawn_args(), "rows", "x"), "id", 7), "id"},
        ArgCase{"spawn_not_an_object", "pty_spawn", json(nullptr), "id"},
        ArgCase{"write_missing_data", "pty_write", json{{"id", "x"}}, "data"},
        ArgCase{"write_data_number", "pty_write", json{{"id", "x"}, {"data", 5}}, "data"},
        ArgCase{"binary_256", "pty_write_binary", json{{"id", "x"}, {"data", json::array({256})}}, "data"},
        ArgCase{"binary_negative", "pty_write_binary", json{{"id", "x"}, {"data", json::array({-1})}}, "data"},
        ArgCase{"binary_string", "pty_write_binary", json{{"id", "x"}, {"data", "abc"}}, "data"},
        ArgCase{"resize_cols_too_big", "pty_resize", json{{"id", "x"}, {"cols", 65536}, {"rows", 2}}, "cols"},
        ArgCase{"kill_missing_id", "pty_kill", json::object(), "id"},
        ArgCase{"ack_missing_gen", "pty_ack", json{{"id", "x"}, {"chars", 5}}, "gen"},
        ArgCase{"ack_negative_chars", "pty_ack", json{{"id", "x"}, {"gen", 1}, {"chars", -5}}, "chars"},
        ArgCase{"path_exists_missing_path", "path_exists", json::object(), "path"}),
    [](const auto& p) { return std::string(p.param.name); });

// Uses the handler directly, since the point is that the callback stays uncalled when handle()
// returns false. The arguments for pty_exec are valid for a spawn, so only the command's name can
// be the reason.
TEST_F(CallHandlerTest, UnknownCommandsAreDeclinedUntouched) {
  bool called = false;
  EXPECT_FALSE(handler.handle("pty_exec", spawn_args(), [&](Reply) { called = true; }));
  EXPECT_FALSE(handler.handle("", json::object(), [&](Reply) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(ptys->session_count(), 0u);
}

TEST_F(CallHandlerTest, SynchronousCommandsReplyOnTheCallingThread) {
  const auto me = std::this_thread::get_id();
  struct Sync {
    std::string command;
    json args;
    json expected;  // null: success without a value
    std::string error;
  };
  // Killing an unknown session succeeds, while writing to one is an error. The key extra shows
  // that unknown keys are ignored, and path_exists must answer false for /etc, although it exists
  // as a directory.
  const std::vector<Sync> calls{
      {"pty_kill", {{"id", "never-spawned"}}, nullptr, ""},
      {"pty_write", {{"id", "never-spawned"}, {"data", "x"}, {"extra", true}}, nullptr, "no such pty"},
      {"pty_write_binary", {{"id", "never-spawned"}, {"data", json::array({27, 91, 65})}}, nullptr, "no such pty"},
      {"path_exists", {{"path", "/etc"}}, false, ""},
      {"get_home_dir", json::object(), platform::posix::home_dir(), ""},
  };
  for (const auto& c : calls) {
    Answer a = call(c.command, c.args);
    ASSERT_TRUE(a.handled) << c.command;
    EXPECT_TRUE(a.replied_before_return) << c.command;
    EXPECT_EQ(a.replied_on, me) << c.command;
    if (c.error.empty()) {
      EXPECT_TRUE(a.reply.ok) << c.command << ": " << a.reply.error;
      EXPECT_EQ(a.reply.value, c.expected) << c.command;
    } else {
      EXPECT_EQ(a.reply.error, c.error) << c.command;
    }
  }
}

TEST_F(CallHandlerTest, SpawnAndResizeRunOnWorkersAndRaiseSizesToTwo) {
  // Zero lies within the range the decoder accepts, so the request gets through and the size is
  // raised to 2 afterwards.
  Answer spawned = call("pty_spawn", with(with(spawn_args("small"), "cols", 0), "rows", 0));
  ASSERT_TRUE(spawned.reply.ok) << spawned.reply.error;
  EXPECT_NE(spawned.replied_on, std::this_thread::get_id());

  ASSERT_TRUE(call("pty_write", {{"id", "small"}, {"data", "stty size\r"}}).reply.ok);
  // stty reports the size the shell's terminal really has, which a successful reply alone would
  // not prove.
  EXPECT_TRUE(sink->wait_for_output("small", "2 2"));

  Answer resized = call("pty_resize", {{"id", "small"}, {"cols", 1}, {"rows", 0}});
  ASSERT_TRUE(resized.reply.ok) << resized.reply.error;
  EXPECT_NE(resized.replied_on, std::this_thread::get_id());
  resized = call("pty_resize", {{"id", "small"}, {"cols", 132}, {"rows", 43}});
  ASSERT_TRUE(resized.reply.ok) << resized.reply.error;
  ASSERT_TRUE(call("pty_write", {{"id", "small"}, {"data", "stty size\r"}}).reply.ok);
  // stty prints rows before columns, so 132 columns and 43 rows read as "43 132". Unequal numbers
  // would reveal a swap.
  EXPECT_TRUE(sink->wait_for_output("small", "43 132"));

  EXPECT_EQ(call("pty_resize", {{"id", "nobody"}, {"cols", 80}, {"rows", 24}}).reply.error, "no such pty");
}

// These records decode without error and are refused for what they ask. An allowed program can
// still be refused for its arguments, and /etc/passwd exists but is not a directory.
TEST_F(CallHandlerTest, SpawnRefusalsCarryTheirTexts) {
  struct Refusal {
    json args;
    std::string error;
  };
  const std::vector<Refusal> refusals{
      {with(spawn_args(), "program", "python3"), "program not allowed: python3"},
      {with(spawn_args(), "program", "/usr/bin/python3"), "program not allowed: /usr/bin/python3"},
      {with(spawn_args(), "args", json::array({"-c", "id"})), "args not allowed for bash"},
      {with(spawn_args(), "cwd", "/etc/passwd"), "directory does not exist: /etc/passwd"},
      {with(spawn_args(), "id", "bad id"), "invalid pty id: bad id (letters, digits, -, /, : and _ only)"},
      {with(spawn_args(), "id", "tab.1"), "invalid pty id: tab.1 (letters, digits, -, /, : and _ only)"},
  };
  for (const auto& r : refusals) {
    Answer a = call("pty_spawn", r.args);
    EXPECT_FALSE(a.reply.ok);
    EXPECT_EQ(a.reply.error, r.error);
  }
  EXPECT_EQ(ptys->session_count(), 0u);
}

}  // namespace
}  // namespace kavro
