// The host's operation table: the program's commands on a real PTY service, and the page's other
// operations over stand-in services.
#include "lib/host_operations.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "lib/link_host.h"
#include "planted_fifo.h"
#include "support.h"

namespace kavro {
namespace {

using nlohmann::json;
using namespace test;

// What one command call led to. When the table declines the command, `handled` is false and the
// other fields keep their defaults, so a test checks `handled` before it reads the reply.
struct Answer {
  bool handled = false;
  Reply reply;
  // Compared with the test's own thread to tell a command that ran on the caller from one that ran
  // on a worker.
  std::thread::id replied_on;
  // True when the reply was already there as `call_command` returned. A quick worker can make it
  // true as well, so the tests of worker commands compare `replied_on` instead.
  bool replied_before_return = false;
};

// Runs commands against a real PTY manager whose output goes to the recording sink. The mailbox is
// filled by the tests themselves with `put`, which shows whether a command opened, closed or
// released a session's output. Services other than the three set in `services()` keep their
// defaults.
class CommandsTest : public ::testing::Test {
 protected:
  Answer call(const std::string& command, const json& args) {
    // The callback holds the promise through a shared_ptr: a worker may still be inside it after
    // this frame has read the answer, and a lambda that owned a std::promise could not be copied.
    auto promise = std::make_shared<std::promise<std::pair<Reply, std::thread::id>>>();
    auto future = promise->get_future();
    Answer a;
    a.handled = operations->call_command(command, args, [promise](Reply r) {
      promise->set_value({std::move(r), std::this_thread::get_id()});
    });
    // A declined command does not call back, so waiting on the future here would only run into the
    // time limit.
    if (!a.handled) return a;
    // A wait of zero only polls: it is ready here if the reply came during `call_command` itself.
    // The poll has to come before the long wait below, which would make it true for worker
    // commands too.
    a.replied_before_return = future.wait_for(0s) == std::future_status::ready;
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << command;
    // `get()` empties the future, so the reply and its thread are taken out together in one call.
    auto [reply, thread] = future.get();
    a.reply = std::move(reply);
    a.replied_on = thread;
    return a;
  }

  // Ends the shells a test left running and waits for the manager's threads, so that they are gone
  // before the fixture's members are destroyed.
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(5s));
  }

  // The order of these members matters: initialisers run in the order of declaration. The manager
  // needs the sink, and `services()` reads `ptys` and `output` while `operations` is being built,
  // so `operations` has to stay last.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<pty::PtyManager> ptys = make_manager(sink);
  std::shared_ptr<OutputMailbox> output = std::make_shared<OutputMailbox>();
  std::shared_ptr<const OperationTable> operations = host_operations(services(), std::make_shared<WorkerPool>(2));

 private:
  // Runs during the fixture's construction, from the initialiser of `operations`. It may read only
  // members declared above that one.
  HostServices services() {
    HostServices s;
    s.ptys = ptys;
    s.output = output;
    s.fs = native_fs_commands();
    return s;
  }
};

// A spawn request that is accepted as it stands; tests change one key at a time so that a refusal
// has one cause. `--norc` keeps the user's bashrc out of the shell's output. An empty `cwd` is
// valid, while a missing or null one is refused.
json spawn_args(const std::string& id = "t1") {
  return json{{"id", id},    {"gen", 1},         {"program", "bash"}, {"args", json::array({"--norc"})},
              {"cwd", ""},   {"cols", 80},       {"rows", 24}};
}

// Takes `base` by value and returns the changed copy, so calls can be nested to change several
// keys: `with(with(spawn_args(), "cols", 0), "rows", 0)`.
json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}

// The counterpart of `with`, for requests that lack a required key.
json without(json base, const std::string& key) {
  base.erase(key);
  return base;
}

// The page reads only what it opened: a spawn opens the session's output before the shell can print, a
// refused spawn opens nothing, and a kill lets go of it.
TEST_F(CommandsTest, ASpawnOpensTheSessionsOutputAndAKillClosesIt) {
  using Kind = OutputMailbox::Taken::Kind;
  // Offers the mailbox a chunk and tries to take it back. The chunk comes back only while the
  // session is open for generation 1, the `gen` that `spawn_args` sends; for a closed session it
  // is dropped and the take finds nothing.
  const auto kept = [this](const std::string& id) {
    output->put(id, 1, "x");
    return output->take(id).kind == Kind::kOutput;
  };
  // 70000 columns fail the range check on the arguments, so this request is refused without a
  // shell being started.
  ASSERT_FALSE(call("pty_spawn", with(spawn_args("refused"), "cols", 70000)).reply.ok);
  EXPECT_FALSE(kept("refused"));
  ASSERT_TRUE(call("pty_spawn", spawn_args("t1")).reply.ok);
  EXPECT_TRUE(kept("t1"));
  // The kill's reply is awaited first, so the mailbox must already be closed for `t1` when the
  // next line offers it a chunk.
  ASSERT_TRUE(call("pty_kill", json{{"id", "t1"}}).reply.ok);
  EXPECT_FALSE(kept("t1"));
}

// A write from the page means it has come to the key that held output back: output flows again, also when
// the write itself fails. Binary writes are mouse reports, not keys.
TEST_F(CommandsTest, AWriteFromThePageEndsAHoldOnOutput) {
  using Kind = OutputMailbox::Taken::Kind;
  // Opened directly in the mailbox, without a shell. The writes below go to the unknown id
  // `nobody`, so both fail, and what is tested is their effect on the hold alone.
  output->open("held", 1);
  output->put("held", 1, "x");
  output->hold();
  (void)call("pty_write_binary", json{{"id", "nobody"}, {"data", json::array({27})}});
  // The chunk is waiting but held back. This take must not consume it either, since the same `x`
  // is expected after the key write below.
  EXPECT_EQ(output->take("held").kind, Kind::kNothing);
  // The write is refused and still ends the hold, which covers the whole mailbox and not just the
  // session named in the write.
  EXPECT_EQ(call("pty_write", json{{"id", "nobody"}, {"data", "a"}}).reply.error, "no such pty");
  EXPECT_EQ(output->take("held").data, "x");
}

// A replaced page's sessions are listed for the next page and taken back in the page's shape; a refused
// attach leaves no stream open for the generation that asked.
TEST_F(CommandsTest, HeldSessionsAreListedAndTakenBackInThePagesShape) {
  using Kind = OutputMailbox::Taken::Kind;
  ASSERT_TRUE(call("pty_spawn", spawn_args("t1")).reply.ok);
  // Waits for the shell's first output, so that `seen` below is greater than zero and the attach
  // really resumes in the middle of a stream.
  ASSERT_TRUE(sink->wait_until([&] { return !sink->output("t1").empty(); }));
  // The session belongs to the current page, so there is nothing to take back yet. `new_client()`
  // on the next line is what turns it into a held one.
  EXPECT_EQ(call("pty_list", json::object()).reply.value, json::array());
  ptys->new_client();
  EXPECT_EQ(call("pty_list", json::object()).reply.value, json::array({{{"id", "t1"}, {"ended", false}}}));
  // Counts the bytes the sink has so far. The shell may print more at any moment, so later checks
  // compare the end with `>=` and not for equality.
  const std::uint64_t seen = sink->output("t1").size();
  EXPECT_EQ(call("pty_attach", json{{"id", "t2"}, {"gen", 5}, {"offset", 0}}).reply.error, "no such pty");
  // Adds 2^30, about a thousand million bytes, to what was seen: far more than the shell could
  // print before the attach is handled, so the offset is surely past the end.
  const std::uint64_t past = seen + (1u << 30);
  const std::string refused = call("pty_attach", json{{"id", "t1"}, {"gen", 5}, {"offset", past}}).reply.error;
  // Compares the beginning only, because the rest of the message is not fixed by this test.
  // `rfind(text, 0)` looks at position 0 alone, so a result of 0 means the message starts with
  // that text.
  EXPECT_EQ(refused.rfind("pty t1: offset " + std::to_string(past) + " is past its output (", 0), 0u) << refused;
  // Generation 5 is the one both refused attaches asked for. Had the second left its stream open,
  // this chunk would come back from the take.
  output->put("t1", 5, "x");
  EXPECT_EQ(output->take("t1").kind, Kind::kNothing);
  // The same generation may try again after a refusal. This time the offset lies within the
  // output, so the session is handed over from there with nothing lost.
  const Reply attached = call("pty_attach", json{{"id", "t1"}, {"gen", 5}, {"offset", seen}}).reply;
  ASSERT_TRUE(attached.ok) << attached.error;
  EXPECT_EQ(attached.value["offset"], seen);
  EXPECT_GE(attached.value["end"].get<std::uint64_t>(), seen);
  EXPECT_EQ(attached.value["lost"], false);
  // Once attached, the session belongs to the new page and leaves the list.
  EXPECT_EQ(call("pty_list", json::object()).reply.value, json::array());
}

// One malformed request. `name` becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores.
struct ArgCase {
  const char* name;
  std::string command;
  json args;
  std::string key;  // the key the error must name
};

// Joins the fixture with the table of cases, so each case gets a fresh manager and operation table
// and can expect a session count of zero.
class ArgumentErrors : public CommandsTest, public ::testing::WithParamInterface<ArgCase> {};

// Surrogates are valid in pairs only: a high one (D800 to DBFF) directly followed by a low one
// (DC00 to DFFF). The replacement works on the raw text before it is parsed, so it has to follow
// JSON's escapes and string limits itself.
TEST(PageMessages, ALoneSurrogateInAnyStringBecomesTheReplacementCharacter) {
  // The page's encoder escapes a lone surrogate; a strict parser would refuse the whole call for it.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\udc00")", fffd},
      {R"("end\uDBFF")", "end" + fffd},
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00 pair")", "\xF0\x9F\x98\x80 pair"},
      {R"("\\ud800 is text")", "\\ud800 is text"},
      {R"("\"\ud800\"")", "\"" + fffd + "\""},
      {R"("\u00e9\n")", "\xC3\xA9\n"},
  };
  for (const auto& [sent, received] : cases) {
    // Placed in a whole invoke message, as the page would send it. The last argument turns
    // exceptions off, so a parse failure gives a discarded value that the next line can report
    // along with the case.
    const json message = json::parse(replace_lone_surrogates(R"({"op":"invoke","args":{"data":)" + sent + "}}"),
                                      nullptr, false);
    ASSERT_FALSE(message.is_discarded()) << sent;
    EXPECT_EQ(message["args"]["data"], received) << sent;
  }
  // Outside strings nothing changes, and a text that is not JSON stays not JSON.
  EXPECT_EQ(replace_lone_surrogates(R"({"k\ud800":[1,true,null]})"), R"({"k\ufffd":[1,true,null]})");
  // The text ends right after a backslash, so there is no escaped character to look at. It must
  // come back unchanged, without a read past its end.
  EXPECT_EQ(replace_lone_surrogates("\"\\"), "\"\\");
  EXPECT_EQ(replace_lone_surrogates("\"\\u12"), "\"\\u12");
}

// The error must name both the key and the command in backquotes, so that a bad call can be traced
// from its message alone. The session count shows that nothing was started.
TEST_P(ArgumentErrors, NameCommandAndKeyAndDoNothing) {
  const auto& c = GetParam();
  Answer a = call(c.command, c.args);
  // A known command with bad arguments still counts as handled: the fault is told in the reply,
  // and declining is kept for unknown names.
  ASSERT_TRUE(a.handled);
  ASSERT_FALSE(a.reply.ok);
  EXPECT_NE(a.reply.error.find("`" + c.key + "`"), std::string::npos) << a.reply.error;
  EXPECT_NE(a.reply.error.find("`" + c.command + "`"), std::string::npos) << a.reply.error;
  EXPECT_EQ(ptys->session_count(), 0u);
}

// Several cases sit just beyond a limit: 65536 columns where 65535 is the largest 16-bit value,
// and 256 or -1 where a byte is needed. A `gen` of 2.0 is refused although it is whole, because
// JSON parses it as a float. In `spawn_order` both `rows` and `id` are wrong and `id` is reported.
// Arguments that are no object at all fail at the first key.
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
        ArgCase{"path_exists_missing_path", "path_exists", json::object(), "path"},
        ArgCase{"cwd_id_number", "pty_cwd", json{{"id", 7}}, "id"}),
    [](const auto& p) { return std::string(p.param.name); });

// The arguments would do for a spawn, so the name alone decides. Declining means returning false
// without calling back; the caller is then the one who has to answer.
TEST_F(CommandsTest, UnknownCommandsAreDeclinedUntouched) {
  bool called = false;
  EXPECT_FALSE(operations->call_command("pty_exec", spawn_args(), [&](Reply) { called = true; }));
  EXPECT_FALSE(operations->call_command("", json::object(), [&](Reply) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(ptys->session_count(), 0u);
}

// These commands reply on the caller's thread before `call_command` returns, so the page's calls
// to them take effect in the order they were made.
TEST_F(CommandsTest, SynchronousCommandsReplyOnTheCallingThread) {
  const auto me = std::this_thread::get_id();
  struct Sync {
    std::string command;
    json args;
    json expected;  // null: success without a value
    std::string error;
  };
  // Killing an unknown session succeeds, so a repeated kill is harmless, while writing to one is
  // an error. The unknown key `extra` is ignored. `path_exists` answers false for `/etc`, which
  // exists but is a directory.
  const std::vector<Sync> calls{
      {"pty_kill", {{"id", "never-spawned"}}, nullptr, ""},
      {"pty_write", {{"id", "never-spawned"}, {"data", "x"}, {"extra", true}}, nullptr, "no such pty"},
      {"pty_write_binary", {{"id", "never-spawned"}, {"data", json::array({27, 91, 65})}}, nullptr, "no such pty"},
      {"path_exists", {{"path", "/etc"}}, false, ""},
  };
  for (const auto& c : calls) {
    Answer a = call(c.command, c.args);
    ASSERT_TRUE(a.handled) << c.command;
    EXPECT_TRUE(a.replied_before_return) << c.command;
    EXPECT_EQ(a.replied_on, me) << c.command;
    // An empty `error` marks a call that should succeed; its value is compared then, with null
    // standing for no value.
    if (c.error.empty()) {
      EXPECT_TRUE(a.reply.ok) << c.command << ": " << a.reply.error;
      EXPECT_EQ(a.reply.value, c.expected) << c.command;
    } else {
      EXPECT_EQ(a.reply.error, c.error) << c.command;
    }
  }
}

// Sizes below two are raised and not refused. The replies do not carry the size, so the shell is
// asked for it.
TEST_F(CommandsTest, SpawnAndResizeRunOnWorkersAndRaiseSizesToTwo) {
  // Zero passes the argument check, which refuses negative and too large numbers, and is raised to
  // 2 afterwards.
  Answer spawned = call("pty_spawn", with(with(spawn_args("small"), "cols", 0), "rows", 0));
  ASSERT_TRUE(spawned.reply.ok) << spawned.reply.error;
  EXPECT_NE(spawned.replied_on, std::this_thread::get_id());

  // The carriage return is what the Enter key sends, so the shell runs the line. `stty size`
  // prints rows first, then columns.
  ASSERT_TRUE(call("pty_write", {{"id", "small"}, {"data", "stty size\r"}}).reply.ok);
  EXPECT_TRUE(sink->wait_for_output("small", "2 2"));

  // One column and no rows are both below the minimum. The resize must succeed, and like the spawn
  // it must answer from another thread.
  Answer resized = call("pty_resize", {{"id", "small"}, {"cols", 1}, {"rows", 0}});
  ASSERT_TRUE(resized.reply.ok) << resized.reply.error;
  EXPECT_NE(resized.replied_on, std::this_thread::get_id());
  resized = call("pty_resize", {{"id", "small"}, {"cols", 132}, {"rows", 43}});
  ASSERT_TRUE(resized.reply.ok) << resized.reply.error;
  ASSERT_TRUE(call("pty_write", {{"id", "small"}, {"data", "stty size\r"}}).reply.ok);
  // 132 columns and 43 rows print as `43 132`. Two different numbers are used so that swapped
  // arguments would show.
  EXPECT_TRUE(sink->wait_for_output("small", "43 132"));

  EXPECT_EQ(call("pty_resize", {{"id", "nobody"}, {"cols", 80}, {"rows", 24}}).reply.error, "no such pty");
}

// Follows one shell through the removal of its directory: first the path, then null with a
// successful reply. An error is kept for a session that does not exist.
TEST_F(CommandsTest, WorkingDirectoryIsReadOnAWorkerAndIsNullOnceRemoved) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch / "gone");
  // The shell starts inside `gone`, so that the directory can be taken away under it while the
  // rest of the scratch folder stays.
  ASSERT_TRUE(call("pty_spawn", with(spawn_args("cwd"), "cwd", (scratch / "gone").string())).reply.ok);
  Answer a = call("pty_cwd", {{"id", "cwd"}});
  EXPECT_NE(a.replied_on, std::this_thread::get_id());
  EXPECT_EQ(a.reply.value, (scratch / "gone").string());
  // Linux allows an empty directory to be removed while a process is still in it. The shell lives
  // on without a path that could be reported.
  std::filesystem::remove(scratch / "gone");
  a = call("pty_cwd", {{"id", "cwd"}});
  EXPECT_TRUE(a.reply.ok) << a.reply.error;
  EXPECT_EQ(a.reply.value, nullptr);
  EXPECT_EQ(call("pty_cwd", {{"id", "nobody"}}).reply.error, "no such pty");
}

// An unset and an empty HOME both lead to the account's directory. The test changes the
// environment of the whole process, so it has to put HOME back at the end.
TEST_F(CommandsTest, TheHomeDirectoryIsHomeElseTheAccountsAskedOnAWorker) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because the pointer from `getenv` may no longer be valid after `setenv`. Later
  // `saved` only tells whether HOME was set at all.
  const std::string home = saved ? saved : "";
  // `getpwuid` returns storage that a later call may overwrite. The cases below copy `pw_dir` into
  // strings before the first command runs.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  struct Case {
    // No value means HOME is unset, which is not the same as set to an empty string; both are
    // tried.
    std::optional<std::string> home;
    std::string expected;
  };
  for (const Case& c : {Case{"/somewhere/else", "/somewhere/else"}, Case{"", account->pw_dir},
                        Case{std::nullopt, account->pw_dir}}) {
    c.home ? ::setenv("HOME", c.home->c_str(), 1) : ::unsetenv("HOME");
    Answer a = call("get_home_dir", json::object());
    EXPECT_EQ(a.reply.value, c.expected);
    EXPECT_NE(a.replied_on, std::this_thread::get_id());
  }
  // Unsets HOME if it was not set at the start, so that later tests do not find an empty value in
  // its place.
  saved ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

// These requests are well formed and pass the argument checks; the refusal comes from the rules
// for starting a shell. The texts are compared whole because they reach the page as they are.
TEST_F(CommandsTest, SpawnRefusalsCarryTheirTexts) {
  struct Refusal {
    json args;
    std::string error;
  };
  // Each entry breaks one rule: the program has to be an allowed one, with or without a path in
  // front; `-c` is not accepted for bash; a `cwd` that names a file is no directory; and an id may
  // hold neither a space nor a dot.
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

// The page's own operations, over a window that records what it is asked to do.
class RecordingWindow : public HostWindow {
 public:
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  // Answers true while `is_fullscreen` answers false, so a table that mixed up the two queries
  // would be noticed. Neither of them is recorded.
  bool is_maximized() const override { return true; }
  // Writes the kind of asking into the record, so a test can tell a close that may ask the user
  // from one that must not.
  void request_close(CloseAsking asking) override {
    calls.push_back(asking == CloseAsking::kMayAsk ? "request_close asking" : "request_close never asking");
  }
  void hold_close() override { calls.push_back("hold_close"); }
  void answer_close(bool close) override { calls.push_back(close ? "answer_close close" : "answer_close keep"); }
  // The grab point is added only when there is one. Its coordinates are cut to whole numbers, 40.5
  // becoming 40, which keeps the recorded text independent of how doubles are printed.
  Status start_dragging(int button, std::optional<std::pair<double, double>> grab) override {
    calls.push_back("start_dragging " + std::to_string(button) +
                    (grab ? " at " + std::to_string(static_cast<int>(grab->first)) + "," +
                                std::to_string(static_cast<int>(grab->second))
                          : ""));
    return ok_status();
  }
  bool is_fullscreen() const override { return false; }
  void set_fullscreen(bool on) override { calls.push_back(on ? "fullscreen on" : "fullscreen off"); }
  void set_focus() override { calls.push_back("set_focus"); }
  void show() override { calls.push_back("show"); }
  void beep() override { calls.push_back("beep"); }

  // The calls in the order they came; tests clear it between cases.
  std::vector<std::string> calls;
};

class PageOperations : public ::testing::Test {
 protected:
  Reply call(const std::string& op, const json& args) {
    // The callback writes to this local by reference, so the reply has to arrive before `call`
    // returns. An operation that answers later would write to a variable that is gone.
    std::optional<Reply> reply;
    operations->call(op, args, [&](Reply r) {
      // Guards the rule that a call is answered exactly once; the check after the call covers the
      // case of no answer.
      EXPECT_FALSE(reply) << op << " answered twice";
      reply = std::move(r);
    });
    EXPECT_TRUE(reply) << op << " did not answer";
    // Stands in for a missing reply, so that the test goes on and reports the failure instead of
    // reading an empty optional.
    return reply.value_or(Reply::failure("no answer"));
  }

  RecordingWindow window;
  // What the table gets when it asks for the window. The service returns this pointer anew on each
  // request, so a test can set it to null and take the window away from a table that is already
  // built.
  HostWindow* shown = &window;
  std::vector<std::string> notices;
  // Declared last because building it runs `services()`, whose functions refer to the members
  // above.
  std::shared_ptr<const OperationTable> operations = host_operations(services(), std::make_shared<WorkerPool>(1));

 private:
  HostServices services() {
    HostServices s;
    s.version = "9.8.7";
    s.hostname = [] { return std::string("box-7"); };
    s.window = [this] { return shown; };
    // Joins the three fields with bars, so that one string comparison covers the id, the title and
    // the body as the desktop would get them.
    s.notify = [this](const TerminalNotice& n) {
      notices.push_back(n.id + "|" + n.title + "|" + n.body);
      return ok_status();
    };
    return s;
  }
};

// Checks the list of permitted names in both directions: those the page may call, and others that
// must be refused with the name in the error.
TEST_F(PageOperations, OnlyTheTablesOperationsArePermitted) {
  for (const char* op : {"invoke", "window.close", "window.startDragging", "dialog.pickFolder", "opener.openUrl",
                         "app.version", "app.hostname", "app.notify", "app.restart", "app.shells", "app.monospaceFonts", "storage.load",
                         "storage.write", "update.check", "update.downloadAndInstall", "scrollback.save",
                         "scrollback.load", "scrollback.remove", "scrollback.keepOnly", "link.displayHost"}) {
    EXPECT_TRUE(operations->permits(op)) << op;
  }
  // Commands travel inside invoke only.
  for (const char* op : {"process.exit", "fs.readFile", "shell.open", "", "invoke ", "pty_spawn", "get_home_dir"}) {
    // Names have to match exactly: `invoke ` with a trailing space is refused. `pty_spawn` and
    // `get_home_dir` exist as commands, but not as operations of their own.
    EXPECT_FALSE(operations->permits(op)) << op;
    EXPECT_EQ(call(op, json::object()).error, std::string("operation not permitted: ") + op);
  }
  // Here `invoke` itself is permitted and the command inside it is unknown, which gives a
  // different error from that of a refused operation.
  EXPECT_EQ(call("invoke", {{"cmd", "pty_exec"}, {"args", json::object()}}).error, "unknown command: pty_exec");
  EXPECT_EQ(call("app.version", json::object()).value, "9.8.7");
  EXPECT_EQ(call("app.hostname", json::object()).value, "box-7");
}

// Follows a notice from the page's arguments to the text handed to the desktop. Checks and changes
// to the text come before the service is called, so a refused notice must leave no trace there.
TEST_F(PageOperations, ANoticeIsPlainCappedTextAboutATerminal) {
  struct Case {
    json args;
    std::string error;   // empty: accepted
    std::string notice;  // as the desktop gets it
  };
  // Longer than the limit, so that the body is cut and an ellipsis marks the cut.
  const std::string long_body(5000, 'x');
  // The newline, U+0085 and tab in a row come out as a single space. The limit counts characters
  // and not bytes: after limit - 1 letters, the two-byte é still fits, the rest is dropped and the
  // ellipsis is added on top. A title may be empty if there is a body, but blanks alone make an
  // empty notice.
  const std::vector<Case> cases{
      {{{"id", "t-1"}, {"title", "build"}, {"body", "Command failed"}}, "", "t-1|build|Command failed"},
      // Controls (an escape sequence's ESC, a newline, C1) are spaces; markup stays text: no tag can form in
      // the body (a word joiner after each "<"), and the title is plain text to every server.
      {{{"id", "t-1"}, {"title", "a\x1b[31m<b>"}, {"body", "<b>x</b>\n\u0085\ty"}}, "",
       "t-1|a [31m<b>|<\u2060b>x<\u2060/b> y"},
      {{{"id", "t-1"}, {"title", ""}, {"body", "a<a href='x'>&amp; 1 < 2 > 0 <<"}}, "",
       "t-1||a<\u2060a href='x'>&amp; 1 <\u2060 2 > 0 <\u2060<\u2060"},
      {{{"id", "t-1"}, {"title", ""}, {"body", long_body}}, "",
       "t-1||" + std::string(kNoticeBodyLimit, 'x') + "\u2026"},
      {{{"id", "t-1"}, {"title", "é"}, {"body", std::string(kNoticeBodyLimit - 1, 'x') + "é€😀"}}, "",
       "t-1|é|" + std::string(kNoticeBodyLimit - 1, 'x') + "é\u2026"},
      {{{"id", "t-1"}, {"title", " \n"}, {"body", ""}}, "empty notice", ""},
      {{{"id", "bad id"}, {"title", "t"}, {"body", "b"}}, "invalid terminal id", ""},
      {{{"id", ""}, {"title", "t"}, {"body", "b"}}, "invalid terminal id", ""},
      {{{"id", "t-1"}, {"title", 3}, {"body", "b"}}, "*", ""},
      {{{"id", "t-1"}, {"body", "b"}}, "*", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    notices.clear();
    Reply reply = call("app.notify", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << reply.error;
      // Compares the whole list, so a notice that was sent twice would fail as well.
      EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    } else {
      ASSERT_FALSE(reply.ok);
      // An asterisk means that the call must be refused but its text is not compared. The cases
      // that use it have a title that is missing or not a string.
      if (c.error != "*") {
        EXPECT_EQ(reply.error, c.error);
      }
      EXPECT_TRUE(notices.empty());
    }
  }
}

// Checks three things for each operation: the reply succeeds, its value has the right form, and
// the window got exactly the calls expected.
TEST_F(PageOperations, WindowOperationsReachTheWindowWithTheirArguments) {
  struct Case {
    std::string op;
    json args;
    std::vector<std::string> calls;
    json value;
  };
  // Without `ask`, a close may ask the user; only an explicit false prevents that. The two queries
  // expect no recorded call, just a value. A drag without `x` and `y` passes no grab point on, and
  // an unknown key such as `extra` is ignored.
  const std::vector<Case> cases{
      {"window.minimize", json::object(), {"minimize"}, nullptr},
      {"window.toggleMaximize", {{"extra", 1}}, {"toggle_maximize"}, nullptr},
      {"window.isMaximized", json::object(), {}, true},
      {"window.isFullscreen", json::object(), {}, false},
      {"window.setFullscreen", {{"on", true}}, {"fullscreen on"}, nullptr},
      {"window.startDragging", {{"button", 1}}, {"start_dragging 1"}, nullptr},
      {"window.startDragging", {{"button", 1}, {"x", 40.5}, {"y", 12}}, {"start_dragging 1 at 40,12"}, nullptr},
      {"window.setFocus", json::object(), {"set_focus"}, nullptr},
      {"window.show", json::object(), {"show"}, nullptr},
      {"window.beep", json::object(), {"beep"}, nullptr},
      {"window.close", json::object(), {"request_close asking"}, nullptr},
      {"window.close", {{"ask", true}}, {"request_close asking"}, nullptr},
      {"window.close", {{"ask", false}}, {"request_close never asking"}, nullptr},
      {"window.holdClose", json::object(), {"hold_close"}, nullptr},
      {"window.answerClose", {{"close", true}}, {"answer_close close"}, nullptr},
      {"window.answerClose", {{"close", false}}, {"answer_close keep"}, nullptr},
  };
  for (const auto& c : cases) {
    window.calls.clear();
    Reply reply = call(c.op, c.args);
    EXPECT_TRUE(reply.ok) << c.op << ": " << reply.error;
    EXPECT_EQ(reply.value, c.value) << c.op;
    EXPECT_EQ(window.calls, c.calls) << c.op;
  }

  // The table is the same one as before: it asks for the window at each call, so taking it away
  // now must give an error and not a use of the old pointer.
  shown = nullptr;
  EXPECT_EQ(call("window.minimize", json::object()).error, "no window");
  EXPECT_EQ(call("window.close", json::object()).error, "no window");
}

// Arguments are not converted: the text "yes" is no boolean and "1" is no number. The error names
// the key and the operation, and shows a wrong simple value as it was received.
TEST_F(PageOperations, ArgumentsAreDecodedStrictlyAndNothingRunsOnARefusal) {
  struct Case {
    std::string op;
    json args;
    std::string error;
  };
  // An optional key may be left out, but if it is there its type must be right, as with `ask` and
  // `x`. For `link.displayHost`, an array holding one valid host is still not a string.
  const std::vector<Case> cases{
      {"window.setFullscreen", json::object(),
       "invalid args `on` for command `window.setFullscreen`: missing required key `on`"},
      {"window.setFullscreen", {{"on", "yes"}},
       "invalid args `on` for command `window.setFullscreen`: expected true or false, got \"yes\""},
      {"window.answerClose", json::object(),
       "invalid args `close` for command `window.answerClose`: missing required key `close`"},
      {"window.close", {{"ask", "no"}},
       "invalid args `ask` for command `window.close`: expected true or false, got \"no\""},
      {"window.startDragging", {{"x", 1}, {"y", 2}},
       "invalid args `button` for command `window.startDragging`: missing required key `button`"},
      {"window.startDragging", {{"button", 1}, {"x", "1"}},
       "invalid args `x` for command `window.startDragging`: expected a number, got \"1\""},
      {"opener.openUrl", {{"url", nullptr}},
       "invalid args `url` for command `opener.openUrl`: expected a string, got null"},
      {"invoke", {{"args", json::object()}}, "invalid args `cmd` for command `invoke`: missing required key `cmd`"},
      {"storage.write", {{"changes", "a"}}, "invalid storage changes: "},
      {"link.displayHost", json::object(),
       "invalid args `host` for command `link.displayHost`: missing required key `host`"},
      {"link.displayHost", {{"host", json::array({"xn--mnchen-3ya.de"})}},
       "invalid args `host` for command `link.displayHost`: expected a string"},
  };
  for (const auto& c : cases) {
    Reply reply = call(c.op, c.args);
    EXPECT_FALSE(reply.ok) << c.op;
    // Compares only as much of the reply as the case spells out, so `invalid storage changes: `
    // matches whatever detail follows it.
    EXPECT_EQ(reply.error.substr(0, c.error.size()), c.error) << c.op << ": " << reply.error;
  }
  // Looked at once, after all the cases: a single window call from a refused request would fail
  // here.
  EXPECT_TRUE(window.calls.empty());
}

// The answer comes before the call returns: the rule is pure work on a bounded string.
TEST_F(PageOperations, LinkHostsAreAnsweredOnTheCallingThreadInThePagesShape) {
  // The encoded name decodes to münchen, which is shown in its readable form without a warning.
  EXPECT_EQ(call("link.displayHost", {{"host", "xn--mnchen-3ya.de"}}).value,
            (json{{"host", "m\u00fcnchen.de"}, {"warn", false}}));
  // This one decodes to Cyrillic letters that look like Latin ones. It is left in its encoded form
  // and flagged, so the page can tell the user.
  EXPECT_EQ(call("link.displayHost", {{"host", "xn--80ak6aa92e.com"}}).value,
            (json{{"host", "xn--80ak6aa92e.com"}, {"warn", true}}));
  // One byte over the limit is enough for a refusal, which keeps the work on the calling thread
  // bounded.
  EXPECT_EQ(call("link.displayHost", {{"host", std::string(kMaxLinkHostBytes + 1, 'a')}}).error, "host name too long");
}

// The update rows wait on the network and the package tool: they answer from a worker, never from the
// thread that delivers the page's calls, with the service's texts as they are.
TEST(UpdateOperations, RunOnAWorkerAndAnswerInThePagesShape) {
  // Pairs what the update service returns with the reply the page should get for it.
  struct Case {
    std::string name;
    Expected<std::optional<UpdateOffer>> check;
    Reply reply;
  };
  // No newer release is a success with a null value, which the page can tell from a failed check.
  // In an offer, details that are absent are sent as null under their keys and are not left out.
  const std::vector<Case> cases{
      {"no newer release", std::optional<UpdateOffer>{}, Reply::success(nullptr)},
      {"an offer with notes and date",
       std::optional<UpdateOffer>{UpdateOffer{"0.3.0", "0.2.2", "Faster.", "2024-05-01T10:00:00Z", std::nullopt}},
       Reply::success(json{{"version", "0.3.0"}, {"currentVersion", "0.2.2"}, {"body", "Faster."},
                           {"date", "2024-05-01T10:00:00Z"}, {"cannotInstall", nullptr}})},
      {"an offer without either",
       std::optional<UpdateOffer>{UpdateOffer{"0.3.0", "0.2.2", std::nullopt, std::nullopt, std::nullopt}},
       Reply::success(json{{"version", "0.3.0"}, {"currentVersion", "0.2.2"}, {"body", nullptr}, {"date", nullptr},
                           {"cannotInstall", nullptr}})},
      {"an offer this copy cannot install",
       std::optional<UpdateOffer>{UpdateOffer{"0.3.0", "0.2.2", std::nullopt, std::nullopt, "Not from a package"}},
       Reply::success(json{{"version", "0.3.0"}, {"currentVersion", "0.2.2"}, {"body", nullptr}, {"date", nullptr},
                           {"cannotInstall", "Not from a package"}})},
      {"a failed check", Error{"Could not fetch a valid release JSON from the remote"},
       Reply::failure("Could not fetch a valid release JSON from the remote")},
  };
  const auto caller = std::this_thread::get_id();
  // Makes one call and blocks until it is answered, so the callback may refer to the local
  // promise. The thread is recorded inside the callback, which shows where the reply was given and
  // not where it was read.
  auto answer = [&](const OperationTable& table, const std::string& op) {
    std::promise<std::pair<Reply, std::thread::id>> answered;
    auto future = answered.get_future();
    table.call(op, json::object(), [&answered](Reply r) { answered.set_value({std::move(r), std::this_thread::get_id()}); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << op;
    auto [reply, thread] = future.get();
    EXPECT_NE(thread, caller) << op << " ran on the calling thread";
    return reply;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostServices s;
    // Written on the worker and read here once the reply has arrived. Waiting on the future orders
    // the two, so no lock is needed.
    std::thread::id checked_on;
    s.updates.check = [&] {
      checked_on = std::this_thread::get_id();
      return c.check;
    };
    auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(1));
    Reply reply = answer(*table, "update.check");
    // `answer` has checked the thread of the reply; this checks that the service itself ran away
    // from the caller, since that is the part that may wait.
    EXPECT_NE(checked_on, caller);
    EXPECT_EQ(reply.ok, c.reply.ok);
    EXPECT_EQ(reply.value, c.reply.value);
    EXPECT_EQ(reply.error, c.reply.error);
  }

  // Runs the installation once with success and once with a refusal. The service must be called
  // exactly one time in both, so a failure is not tried again.
  for (const Status& result : {ok_status(), Status(Error{"An update is already being installed"})}) {
    HostServices s;
    int installs = 0;
    s.updates.download_and_install = [&] {
      ++installs;
      return result;
    };
    auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(1));
    Reply reply = answer(*table, "update.downloadAndInstall");
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(reply.ok, result.ok());
    EXPECT_EQ(reply.value, nullptr);
    // A Status converts to true on success, and its error is read only when there is one.
    EXPECT_EQ(reply.error, result ? "" : result.error());
  }

  // A host without the service says so rather than offering nothing.
  auto bare = host_operations(HostServices{}, std::make_shared<WorkerPool>(1));
  EXPECT_EQ(answer(*bare, "update.check").error, "the update service is not available");
  EXPECT_EQ(answer(*bare, "update.downloadAndInstall").error, "the update service is not available");
}

// The font list reads fontconfig's caches and the desktop's settings: from a worker, in the page's shape.
TEST(FontOperations, ListTheMonospaceFamiliesFromAWorker) {
  const auto caller = std::this_thread::get_id();
  // Builds a table and a pool of its own for each set of services, and returns the reply together
  // with the thread that gave it.
  auto answer = [&](HostServices s) {
    auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(1));
    std::promise<std::pair<Reply, std::thread::id>> answered;
    auto future = answered.get_future();
    table->call("app.monospaceFonts", json::object(),
                [&answered](Reply r) { answered.set_value({std::move(r), std::this_thread::get_id()}); });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
  };
  struct Case {
    std::string name;
    MonospaceFonts fonts;
    json value;
  };
  // Both keys are present in either case. The empty list is written as `json::array()` because
  // empty braces would make a null, and the page is to get a list.
  const std::vector<Case> cases{
      {"with the desktop's family", {{"DejaVu Sans Mono", "Hack"}, "Hack"},
       {{"families", {"DejaVu Sans Mono", "Hack"}}, {"desktop", "Hack"}}},
      {"without one", {{}, std::nullopt}, {{"families", json::array()}, {"desktop", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostServices s;
    // The function owns a copy of the fonts, so it does not depend on the loop variable when it
    // runs on the worker.
    s.monospace_fonts = [fonts = c.fonts] { return fonts; };
    auto [reply, thread] = answer(std::move(s));
    EXPECT_NE(thread, caller);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, c.value);
  }
  EXPECT_EQ(answer(HostServices{}).first.error, "the font list is not available");
}

// The scrollback rows: saves, removals and the pruning answer from the store's writer thread, a load from a
// worker, in the page's shape; an id that names no file is refused.
TEST(ScrollbackOperations, SaveLoadRemoveAndKeepOnlyAnswerInThePagesShape) {
  // Declared outside the block below, so the folder is still there while the store and the table
  // are being destroyed.
  ScratchDir dir;
  {
    HostServices s;
    // A fixed clock in place of the real one, so that `savedAt` can be compared exactly.
    s.scrollback = std::make_shared<ScrollbackStore>(dir.file("scrollback"), nullptr, [] {
      return std::int64_t{1765900000000};
    });
    auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(1));
    const auto caller = std::this_thread::get_id();
    // Waits for the reply before returning, so every step below sees the result of the one before,
    // although saves and loads run on different threads.
    auto answer = [&](const std::string& op, const json& args) {
      std::promise<std::pair<Reply, bool>> answered;
      table->call(op, args, [&](Reply r) { answered.set_value({std::move(r), std::this_thread::get_id() != caller}); });
      // The future may be fetched after the call: a reply that came first is kept in the promise's
      // shared state.
      auto [reply, elsewhere] = answered.get_future().get();
      EXPECT_TRUE(elsewhere) << op << " answered on the caller's thread";
      return reply;
    };
    // Holds escape sequences and a carriage return on purpose: the text must come back byte for
    // byte, unlike a notice, whose control characters are replaced.
    const std::string text = "\x1b[31mred\x1b[0m\r\nline two";
    EXPECT_TRUE(answer("scrollback.save", {{"id", "tab-1"}, {"text", text}}).ok);
    EXPECT_TRUE(answer("scrollback.save", {{"id", "tab-2"}, {"text", "other"}}).ok);
    // This save named no generation and no offset, so it has no journal: that is empty, and
    // nothing counts as lost.
    EXPECT_EQ(answer("scrollback.load", {{"id", "tab-1"}}).value, json({{"savedAt", 1765900000000}, {"text", text}, {"journal", ""}, {"lost", false}}));
    // An id under which nothing was saved gives null, just as one that was pruned or removed does
    // below.
    EXPECT_EQ(answer("scrollback.load", {{"id", "never"}}).value, nullptr);
    EXPECT_TRUE(answer("scrollback.keepOnly", {{"keep", {"tab-2"}}}).ok);
    EXPECT_EQ(answer("scrollback.load", {{"id", "tab-1"}}).value, nullptr);
    EXPECT_TRUE(answer("scrollback.remove", {{"id", "tab-2"}}).ok);
    EXPECT_EQ(answer("scrollback.load", {{"id", "tab-2"}}).value, nullptr);

    EXPECT_EQ(answer("scrollback.load", {{"id", ""}}).error, "scrollback: invalid tab id: empty");
    std::optional<Reply> refused;
    // Called without the helper, which expects an answer from another thread. A missing key is
    // found while the arguments are decoded, so this refusal comes on the caller's thread, before
    // the call returns.
    table->call("scrollback.save", {{"id", "tab"}}, [&](Reply r) { refused = std::move(r); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "invalid args `text` for command `scrollback.save`: missing required key `text`");
  }
}

// Named pipes planted in the folder, more than there are workers: every load answers that there is nothing
// to restore, and a shell still starts on a worker afterwards.
// A checkpoint with its offset is stamped; the session's journal takes that stamp once the text is on disk,
// and a save for another generation continues nothing.
TEST(ScrollbackOperations, ACheckpointOfTheCurrentGenerationIsStampedAndItsJournalFollowsIt) {
  ScratchDir dir;
  // The sink and the manager are declared outside the block, so the table and the store are gone
  // before the shell is killed at the end.
  auto sink = std::make_shared<RecordingSink>();
  auto ptys = make_manager(sink);
  {
    HostServices s;
    s.ptys = ptys;
    s.scrollback = std::make_shared<ScrollbackStore>(dir.file("scrollback"));
    // Keeps a handle to the store, because `s` is moved into the table and the test later reads
    // the saved files directly.
    const auto store = s.scrollback;
    auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(1));
    auto answer = [&](const json& args) {
      std::promise<Reply> answered;
      table->call("scrollback.save", args, [&](Reply r) { answered.set_value(std::move(r)); });
      return answered.get_future().get();
    };
    // Starts the shell through the manager itself, as generation 3, so that the only operation
    // under test is the save.
    ASSERT_TRUE(ptys->spawn(bash_request("tab", 3)).ok());
    ASSERT_TRUE(sink->wait_until([&] { return !sink->output("tab").empty(); }));
    // A position the session has really reached, which the last case can give as a valid
    // checkpoint.
    const std::uint64_t offset = sink->output("tab").size();
    struct Case {
      const char* name;
      json args;
      // Whether the save should carry a checkpoint and let the journal go on from it.
      bool continued;
    };
    // The first three fail to name a point in the current output: a wrong generation, an offset
    // 2^30 bytes too far, and no offset at all. The valid case has to come last, since the others
    // expect that no journal change is pending.
    for (const Case& c : {Case{"another generation", {{"id", "tab"}, {"text", "a"}, {"gen", 2}, {"offset", offset}}, false},
                          Case{"past its output", {{"id", "tab"}, {"text", "b"}, {"gen", 3}, {"offset", offset + (1u << 30)}}, false},
                          Case{"without an offset", {{"id", "tab"}, {"text", "c"}, {"gen", 3}}, false},
                          Case{"its checkpoint", {{"id", "tab"}, {"text", "d"}, {"gen", 3}, {"offset", offset}}, true}}) {
      // The save succeeds in all four cases. A checkpoint that does not fit costs only the
      // continuation, not the text.
      ASSERT_TRUE(answer(c.args).ok) << c.name;
      auto saved = store->load("tab");
      ASSERT_TRUE(saved.ok() && *saved) << c.name;
      EXPECT_EQ((*saved)->checkpoint.has_value(), c.continued) << c.name;
      auto change = ptys->journal_change("tab");
      EXPECT_EQ(change.has_value(), c.continued) << c.name;
      // There is nothing more to compare for a save without a checkpoint. The other two conditions
      // protect the accesses below if an expectation above has failed.
      if (!c.continued || !change || !(*saved)->checkpoint) continue;
      // The journal starts afresh at the checkpoint's offset. It carries the same stamp as the
      // saved text, which ties the two together when they are read back.
      EXPECT_TRUE(change->rewrite);
      EXPECT_EQ(change->stamp, (*saved)->checkpoint->stamp);
      EXPECT_EQ(change->from, offset);
      EXPECT_EQ((*saved)->checkpoint->offset, offset);
    }
  }
  ptys->kill_all();
  EXPECT_TRUE(ptys->wait_for_threads(5s));
}

// Opening a named pipe for reading normally blocks until someone opens it for writing. A load that
// did so would keep its worker, and a few of them would leave none for other operations.
TEST(ScrollbackOperations, PlantedPipesHoldNoWorker) {
  ScratchDir dir;
  const std::string folder = (dir / "scrollback").string();
  auto ptys = make_manager(std::make_shared<RecordingSink>());
  HostServices s;
  s.ptys = ptys;
  s.scrollback = std::make_shared<ScrollbackStore>(folder);
  auto table = host_operations(std::move(s), std::make_shared<WorkerPool>(2));

  std::vector<std::unique_ptr<PlantedFifo>> pipes;
  std::vector<std::string> paths;
  std::vector<std::future<Reply>> loads;
  // Four pipes for two workers: if loads could get stuck, the first two would already occupy the
  // pool and the spawn at the end would not get its turn.
  for (int i = 0; i < 4; ++i) {
    const std::string id = "tab-" + std::to_string(i);
    // The pipe has to lie under the very name the store uses for this tab. Under another name the
    // load would find nothing and give the same null, without having touched the pipe.
    pipes.push_back(std::make_unique<PlantedFifo>(folder + "/" + id + ".scrollback"));
    paths.push_back(pipes.back()->path());
    // Shared with the callback because the loads run side by side and this loop moves on before
    // they are answered.
    auto answered = std::make_shared<std::promise<Reply>>();
    loads.push_back(answered->get_future());
    table->call("scrollback.load", {{"id", id}}, [answered](Reply r) { answered->set_value(std::move(r)); });
  }
  // Polls without waiting, so it can be called repeatedly, and it leaves the futures intact for
  // the loop below.
  const auto all_answered = [&] {
    return std::all_of(loads.begin(), loads.end(), [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
  };
  EXPECT_TRUE(finished_or_released(all_answered, paths)) << "a load waited on a pipe";
  // A pipe in place of the file is treated like a file that is not there: a success with null, so
  // a tab can still open without its old text.
  for (auto& load : loads) {
    const Reply reply = load.get();
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, nullptr);
  }

  // A spawn runs on a worker, so its reply within the time limit shows that the pool is free again
  // after the loads.
  std::promise<Reply> spawned;
  ASSERT_TRUE(table->call_command("pty_spawn", spawn_args("after"), [&](Reply r) { spawned.set_value(std::move(r)); }));
  auto spawn = spawned.get_future();
  ASSERT_EQ(spawn.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(spawn.get().ok);
  ptys->kill_all();
  EXPECT_TRUE(ptys->wait_for_threads(5s));
}

}  // namespace
}  // namespace kavro
