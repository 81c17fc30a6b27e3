// The sessions' journals on disk: what the store's writer puts beside each saved text, and what a load of it
// gives back after a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "lib/scrollback_store.h"
#include "pty/pty_manager.h"
#include "support.h"
#include "wait.h"

namespace kavro {
namespace {

using test::ScratchDir;
using test::wait_until_true;

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line reads it.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Turns a call that answers through a callback into one that waits. The callback refers to a local
// promise, which is sound because get() blocks until the answer; start must therefore answer
// exactly once, as no answer would block forever and a second one would throw.
Status answer_of(const std::function<void(std::function<void(Status)>)>& start) {
  std::promise<Status> answered;
  start([&](Status st) { answered.set_value(st); });
  return answered.get_future().get();
}

TEST(JournalFile, LoadsWhatIsThereAndNothingWithoutAHeader) {
  struct Case {
    const char* name;
    std::string content;
    bool whole;
    std::string text;
  };
  // Stamp 42 and start offset 1000, which the intact cases below must give back.
  const std::string header = encode_journal_header(42, 1000);
  // A crash can cut the text inside a character: E2 94 is the beginning of a three-byte one, so
  // just "ab" is kept, while E2 94 80 is complete and stays. Damage to the header refuses the
  // whole journal, since without stamp and offset its text has no place.
  for (const Case& c : {
           Case{"whole", header + "ab\xC3\xA9", true, "ab\xC3\xA9"},
           Case{"empty", header, true, ""},
           Case{"torn in a character", header + "ab\xE2\x94", true, "ab"},
           Case{"torn after a character", header + "ab\xE2\x94\x80", true, "ab\xE2\x94\x80"},
           Case{"torn in its header", header.substr(0, 18), false, ""},
           Case{"no stamp", "kavro-journal 1 0 1000\n" + std::string("x"), false, ""},
           Case{"a word for a number", "kavro-journal 1 forty 1000\nx", false, ""},
           Case{"another file", "kavro-scrollback 1 0 1\nx", false, ""},
       }) {
    auto journal = decode_journal(c.content);
    ASSERT_EQ(journal.ok(), c.whole) << c.name;
    if (!c.whole) continue;
    EXPECT_EQ(journal->stamp, 42u) << c.name;
    EXPECT_EQ(journal->from, 1000u) << c.name;
    EXPECT_EQ(journal->text, c.text) << c.name;
  }
}

// A store whose journal source is a script of writes, as a session's stream would give them.
class JournalStore : public ::testing::Test {
 protected:
  // The store asks this source for the next write and gets nothing once the script is used up. The
  // lock lets give() add to the script while the store is asking.
  void SetUp() override {
    store.set_journal_source([this](const std::string&) -> std::optional<JournalWrite> {
      std::lock_guard lock(mu);
      if (writes.empty()) return std::nullopt;
      auto next = std::move(writes.front());
      writes.pop_front();
      return next;
    });
  }
  // The write is queued before the store is told, or the store could ask too early and find
  // nothing. The inner block frees the mutex first, because the source takes the same one when the
  // store calls it.
  void give(JournalWrite write) {
    {
      std::lock_guard lock(mu);
      writes.push_back(std::move(write));
    }
    store.journal_changed("tab");
  }
  // "(nothing)" means that no saved text could be loaded, which keeps it apart from a text whose
  // journal is empty.
  std::string journal_of(const std::string& id) {
    auto saved = store.load(id);
    return saved.ok() && *saved ? (*saved)->journal : "(nothing)";
  }
  // The journal is written behind the caller's back, so the file is polled until it holds the
  // text.
  bool written(const std::string& text) {
    return wait_until_true([&] { return journal_of("tab") == text; });
  }

  // Members are built in this order: the folder's path needs the scratch directory, and the store
  // needs the path.
  ScratchDir dir;
  std::string folder = dir.file("scrollback");
  ScrollbackStore store{folder};
  std::mutex mu;
  std::deque<JournalWrite> writes;
};

TEST_F(JournalStore, ContinuesOnlyItsOwnCheckpointPrivatelyAndGoesWithItsTab) {
  ASSERT_TRUE(answer_of([&](auto done) { store.save("tab", "screen", done, Checkpoint{7, 100}); }));
  // The leading true starts the journal anew for stamp 7 at offset 100. The false in the next
  // write appends to it, which is why the second wait expects both pieces joined.
  give({true, 7, 100, "first "});
  ASSERT_TRUE(written("first "));
  give({false, 7, 100, "then more"});
  ASSERT_TRUE(written("first then more"));
  auto saved = store.load("tab");
  EXPECT_EQ((*saved)->text, "screen");
  EXPECT_FALSE((*saved)->lost);
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/tab.journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A journal of another checkpoint, or one from before it, continues nothing.
  for (const std::string& other : {encode_journal_header(8, 100), encode_journal_header(7, 99)}) {
    write_text(folder + "/tab.journal", other + "stranger");
    // Stamp 8 belongs to another checkpoint, and offset 99 lies before this one's 100. In both
    // cases the journal counts as empty, while the saved text still loads.
    EXPECT_EQ(journal_of("tab"), "");
  }
  // One that starts after the checkpoint says the output between them is missing.
  write_text(folder + "/tab.journal", encode_journal_header(7, 150) + "tail");
  // The checkpoint ends at 100 and the journal starts at 150, so 50 bytes between them are
  // missing. The tail is still returned, and lost tells the caller about the gap.
  EXPECT_TRUE((*store.load("tab"))->lost);
  EXPECT_EQ(journal_of("tab"), "tail");

  ASSERT_TRUE(answer_of([&](auto done) { store.remove("tab", done); }));
  EXPECT_FALSE(std::filesystem::exists(folder + "/tab.journal"));
}

TEST_F(JournalStore, KeepOnlyAndATextWithoutACheckpointTakeTheJournalsAway) {
  for (const char* id : {"kept", "gone"}) {
    ASSERT_TRUE(answer_of([&](auto done) { store.save(id, "screen", done, Checkpoint{7, 0}); }));
    // Written straight to the folder with the checkpoint's own stamp and offset, so it matches
    // without going through the source.
    write_text(folder + "/" + id + ".journal", encode_journal_header(7, 0) + "out");
  }
  ASSERT_TRUE(answer_of([&](auto done) { store.keep_only({"kept"}, done); }));
  // Two entries are left, the kept tab's text and its journal; both files of the other tab are
  // gone.
  EXPECT_EQ(test::dir_entries(folder).size(), 2u);
  EXPECT_EQ(journal_of("kept"), "out");
  // Saved without a checkpoint, the text has no stamp or offset a journal could continue from, so
  // the old journal must go.
  ASSERT_TRUE(answer_of([&](auto done) { store.save("kept", "newer", done); }));
  EXPECT_FALSE(std::filesystem::exists(folder + "/kept.journal"));
  EXPECT_EQ(journal_of("kept"), "");
  // A text of the earlier format still loads, with no journal.
  write_text(folder + "/old.scrollback", "kavro-scrollback 1 5 3\nold");
  auto old = store.load("old");
  ASSERT_TRUE(old.ok() && *old);
  EXPECT_EQ((*old)->text, "old");
  EXPECT_EQ((*old)->journal, "");
}

// The whole way: a real shell's output after a checkpoint reaches its journal's file behind the output.
TEST(SessionJournal, OutputAfterACheckpointIsOnDiskWithinAWaitAndTheCheckpointCompactsIt) {
  ScratchDir dir;
  auto store = std::make_shared<ScrollbackStore>(dir.file("scrollback"));
  auto sink = std::make_shared<test::RecordingSink>();
  auto ptys = test::make_manager(sink);
  // Output makes the manager call this listener, which tells the store; the store then calls the
  // source below to fetch the bytes from the manager.
  ptys->set_journal_listener([store](const std::string& id) { store->journal_changed(id); });
  store->set_journal_source([ptys](const std::string& id) -> std::optional<JournalWrite> {
    auto change = ptys->journal_change(id);
    if (!change) return std::nullopt;
    return JournalWrite{change->rewrite, change->stamp, change->from, std::move(change->bytes)};
  });
  ASSERT_TRUE(ptys->spawn(test::bash_request("tab", 1)).ok());
  // The quotes split the word, so the echoed command line does not contain "before". Finding it
  // proves that the shell ran the command.
  ASSERT_TRUE(ptys->write("tab", "stty -echo; echo be\"\"fore\r").ok());
  ASSERT_TRUE(sink->wait_for_output("tab", "before"));
  // The length of the output so far is the checkpoint's offset; what follows it belongs to the
  // journal.
  const std::uint64_t offset = sink->output("tab").size();
  // The manager and the saved text must get the same stamp and offset, or the journal would not
  // match the text when it is loaded.
  ASSERT_TRUE(ptys->checkpoint("tab", 1, offset, 99));
  ASSERT_TRUE(answer_of([&](auto done) { store->save("tab", "the screen", done, Checkpoint{99, offset}); }));
  ASSERT_TRUE(ptys->write("tab", "echo af\"\"ter-$((1+1))\r").ok());
  EXPECT_TRUE(wait_until_true([&] {
    auto saved = store->load("tab");
    // The shell computes the 2 and joins the word, so "after-2" can come only from the command's
    // output and not from its echo.
    return saved.ok() && *saved && (*saved)->journal.find("after-2") != std::string::npos;
  }));
  auto saved = store->load("tab");
  ASSERT_TRUE(saved.ok() && *saved);
  // This output lies before the offset and is covered by the saved screen, so finding it here
  // would mean it is replayed twice.
  EXPECT_EQ((*saved)->journal.find("before"), std::string::npos);
  // Compares as many bytes as the sink holds past the checkpoint, so a journal that is already
  // longer does not fail the test.
  EXPECT_EQ(sink->output("tab").substr(offset), (*saved)->journal.substr(0, sink->output("tab").size() - offset));
  EXPECT_FALSE((*saved)->lost);
  ptys->kill_all();
  EXPECT_TRUE(ptys->wait_for_threads(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace kavro
