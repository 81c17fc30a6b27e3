/*
 * Exercises the interface's key-value storage from its text format up to the object that writes it
 * in the background, then the data folder's lock and the colour shown at startup. Most storage
 * tests apply changes, wait for a reply, a flush or the storage's end, and then decode the file
 * itself instead of trusting what is in memory. Some hand the storage a write function that blocks
 * or fails; the atomics it captures are declared before the storage, because the last write can
 * run while the storage is being destroyed. Inner braces end one storage before its file is
 * examined or opened by a second one.
 */
#include "lib/interface_storage.h"
#include "lib/startup_background.h"
#include "platform/folder_lock.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "planted_fifo.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::ScratchDir;

// A file that cannot be opened reads as no text at all, so a comparison with a non-empty text also
// proves that the file exists.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held and reports no failure; the folder must already exist, since a
// stream creates only the file.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Directory order is unspecified, so the names are sorted to let tests compare whole lists.
// Subfolders appear by name and are not entered.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds a list of one change that stores a value. A removal needs std::nullopt as the value,
// which this helper cannot express.
std::vector<StorageChange> set(const std::string& key, const std::string& value) { return {{key, value}}; }

TEST(StorageFile, EncodesAndDecodesEveryTextUnchanged) {
  // The values hold what an encoder could damage: JSON inside JSON, backslashes, control
  // characters, and non-ASCII text in a key as well as a value, including a character of four
  // UTF-8 bytes.
  StorageEntries entries = {
      {"varnokel.projects.v1", R"([{"id":"a","name":"Work \"1\"","layout":{}}])"},
      {"varnokel.lastCwd", "C:\\Users\\ana\\"},
      {"varnokel.empty", ""},
      {"ünïcødé ✓ 日本", "line\nbreak\ttab \u2014 emoji \xF0\x9F\x98\x80"},
  };
  auto decoded = decode_storage(encode_storage(entries));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded.value(), entries);
  // Pins the exact bytes: "entries" comes before "format", and a storage with no entries is still
  // a complete file.
  EXPECT_EQ(encode_storage({}), R"({"entries":{},"format":1})");
}

TEST(StorageFile, RefusesTextThatIsNotAStorageFile) {
  // The texts fail at successive depths: broken JSON, a root that is no object, a missing or
  // different format, missing or misshapen entries, and values that are not strings. A null value
  // is refused here although it is valid in a list of changes, where it stands for a removal.
  for (const std::string text : {"", "{", "[]", "null", R"({"entries":{}})", R"({"format":2,"entries":{}})",
                                  R"({"format":1})", R"({"format":1,"entries":[]})",
                                  R"({"format":1,"entries":{"a":1}})", R"({"format":1,"entries":{"a":null}})"}) {
    EXPECT_FALSE(decode_storage(text)) << text;
  }
}

TEST(StorageFile, DecodesChangesAsOrderedPairs) {
  // The key "a" comes twice and must stay two changes in their order, because applying them in
  // turn is what makes "2" win over "1".
  auto changes = decode_storage_changes(nlohmann::json::parse(R"([["a","1"],["b",null],["a","2"]])"));
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 3u);
  EXPECT_EQ((*changes)[0].key, "a");
  EXPECT_EQ((*changes)[0].value, "1");
  EXPECT_EQ((*changes)[1].value, std::nullopt);
  EXPECT_EQ((*changes)[2].value, "2");
  // A change is exactly a pair with a string key and a string or null value. One element, three
  // elements, a number on either side or a bare string is refused, as is a root that is no array.
  for (const char* bad : {R"({"a":"1"})", R"([["a"]])", R"([["a","1","x"]])", R"([[1,"1"]])", R"([["a",1]])",
                          R"(["a"])", "null"}) {
    EXPECT_FALSE(decode_storage_changes(nlohmann::json::parse(bad))) << bad;
  }
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingElse) {
  ScratchDir dir;
  // Neither "new" nor "deeper" exists yet, so the first write has to create both folders.
  const std::string path = dir.file("new/deeper/store.json");
  ASSERT_TRUE(write_file_atomically(path, "first"));
  ASSERT_TRUE(write_file_atomically(path, "second"));
  EXPECT_EQ(read_text(path), "second");
  // Only the target's name may remain; a temporary file left by either write would show up here.
  EXPECT_EQ(names_in(dir.file("new/deeper")), std::vector<std::string>{"store.json"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: only the owner may read or write
  // the file, and only the owner may enter the folders made for it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicWrite, AFailedFlushIsAFailedWrite) {
  // One round fails the flush of the new file, the other the flush of its folder. They differ in
  // what is on disk afterwards: the file's flush comes before the replacement, the folder's after
  // it.
  struct Case {
    const char* name;
    bool file_flush_fails;
    std::string error;     // how the error begins
    std::string content;  // the file afterwards
  };
  for (const Case& c : {Case{"file", true, "cannot write ", "old"},
                        // The new file is in place, but a power loss could still bring back the old one.
                        Case{"folder", false, "cannot flush the folder ", "new"}}) {
    ScratchDir dir;
    const std::string path = dir.file("store.json");
    ASSERT_TRUE(write_file_atomically(path, "old"));
    // Stands in for fsync and is called with the descriptor of either the file or the folder,
    // which fstat tells apart.
    Status failed = write_file_atomically_with_sync(path, "new", [&](int fd) {
      struct stat st {};
      const bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
      // With file_flush_fails true, a file gives false == true, so it falls through to the error,
      // while the folder is really flushed. With it false, the file is flushed and the folder gets
      // the error.
      if (is_dir == c.file_flush_fails) return ::fsync(fd);
      errno = EIO;
      return -1;
    });
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().substr(0, c.error.size()), c.error) << failed.error();
    // This is the system's text for EIO, so the error must be built from errno before a later
    // call, such as removing the temporary file, can change it.
    EXPECT_NE(failed.error().find("Input/output error"), std::string::npos) << failed.error();
    EXPECT_EQ(read_text(path), c.content) << c.name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"}) << c.name;
  }
  // A file where the directory must go.
  ScratchDir dir;
  // "plain" is a regular file, so no folder can be made at that path and the write has to report
  // failure.
  write_text(dir.file("plain"), "x");
  EXPECT_FALSE(write_file_atomically(dir.file("plain/store.json"), "new"));
}

TEST(AtomicWrite, WritersNeverShareATemporaryFile) {
  // Two copies of the program writing the same file: each write succeeds and leaves one whole text.
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  // Each text repeats a single letter, so a file holding parts of both writes, or a cut one,
  // equals neither of them.
  const std::string a(64 * 1024, 'a');
  const std::string b(64 * 1024, 'b');
  std::atomic<int> failed{0};
  auto writer = [&](const std::string& text) {
    // A successful write converts to true and adds 0, a failed one adds 1. The counter is atomic
    // because both threads add to it.
    for (int i = 0; i < 100; ++i) failed += write_file_atomically(path, text) ? 0 : 1;
  };
  std::thread first(writer, a);
  std::thread second(writer, b);
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string kept = read_text(path);
  // Which writer finishes last is open, so either text will do. A failure prints just the size,
  // not 64 KiB of letters.
  EXPECT_TRUE(kept == a || kept == b) << kept.size() << " bytes";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(InterfaceStorage, StartsFreshWithoutAFileAndKeepsWhatWasWritten) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  {
    InterfaceStorage storage(path);
    auto first = storage.load();
    EXPECT_TRUE(first.fresh);
    EXPECT_TRUE(first.entries.empty());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});  // loading writes nothing

    // The reply may come from another thread; the promise carries it over and makes the test wait
    // for it.
    std::promise<Status> done;
    // Applied in order, this sets a to 1 and b to 2, then a to 3, and removes b, which leaves just
    // a with 3. Any other order would end differently.
    storage.apply({{"varnokel.a", "1"}, {"varnokel.b", "2"}, {"varnokel.a", "3"}, {"varnokel.b", std::nullopt}},
                  [&](Status st) { done.set_value(st); });
    EXPECT_TRUE(done.get_future().get());
    // Once the reply has come, the change is on disk.
    EXPECT_EQ(decode_storage(read_text(path)).value(), (StorageEntries{{"varnokel.a", "3"}}));
    auto later = storage.load();
    // The same object stops being fresh once a change has been applied, without being opened
    // again.
    EXPECT_FALSE(later.fresh);
    EXPECT_EQ(later.entries, (StorageEntries{{"varnokel.a", "3"}}));
  }
  // The first storage has ended, so this one can know the entry only from the file.
  InterfaceStorage again(path);
  auto loaded = again.load();
  EXPECT_FALSE(loaded.fresh);
  EXPECT_EQ(loaded.entries, (StorageEntries{{"varnokel.a", "3"}}));
}

TEST(InterfaceStorage, AnEmptyImportStillEndsTheFreshState) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  {
    InterfaceStorage storage(path);
    ASSERT_TRUE(storage.load().fresh);
    // No changes and nobody to answer, yet a file must be written: the next storage tells a fresh
    // start from a later one by whether the file exists.
    storage.apply({}, nullptr);
  }
  InterfaceStorage again(path);
  EXPECT_FALSE(again.load().fresh);
}

TEST(InterfaceStorage, WritesWhatIsPendingWhenItEnds) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  std::atomic<bool> release{false};
  {
    // Holds each write until the test releases it, so that a change can still be pending when the
    // storage is about to end.
    InterfaceStorage storage(path, [&](const std::string& p, const std::string& text) {
      while (!release) std::this_thread::sleep_for(1ms);
      return write_file_atomically(p, text);
    });
    storage.apply(set("k", "1"), nullptr);
    storage.apply(set("k", "2"), nullptr);
    // Must come before the closing brace: the storage finishes its writes as it ends, and with the
    // flag still false it would wait forever.
    release = true;
  }
  // Holds whether the two changes went out in one write or in two, since the later value wins
  // either way.
  EXPECT_EQ(decode_storage(read_text(path)).value(), (StorageEntries{{"k", "2"}}));
}

TEST(InterfaceStorage, CoalescesChangesThatArriveDuringAWrite) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  std::atomic<int> writes{0};
  std::atomic<bool> release{false};
  std::atomic<int> answered{0};
  {
    InterfaceStorage storage(path, [&](const std::string& p, const std::string& text) {
      ++writes;
      while (!release) std::this_thread::sleep_for(1ms);
      return write_file_atomically(p, text);
    });
    // Counts the replies and checks each one; every change gets its own reply even when many share
    // a write.
    auto count = [&](Status st) {
      EXPECT_TRUE(st);
      ++answered;
    };
    storage.apply(set("first", "0"), count);
    // Waits up to 10000 times 1 ms until the first write has begun. Without this the senders'
    // changes could join that write, and the count of two below would not hold.
    ASSERT_TRUE([&] {
      for (int i = 0; i < 10000 && writes == 0; ++i) std::this_thread::sleep_for(1ms);
      return writes == 1;
    }());
    // Everything sent while the first write is on its way goes out together in the next one.
    std::vector<std::thread> senders;
    // Four threads send 25 changes each. Each key belongs to one thread, so its last value is
    // certain to be 24 however the threads interleave.
    for (int t = 0; t < 4; ++t) {
      senders.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) storage.apply(set("key" + std::to_string(t), std::to_string(i)), count);
      });
    }
    for (auto& s : senders) s.join();
    release = true;
    // Returns once what was sent is written and answered. The next line relies on that: 1 first
    // change and 4 * 25 later ones make 101 replies.
    storage.flush();
    EXPECT_EQ(answered.load(), 101);
  }
  // One write for "first" and one for the other hundred changes. Counted after the storage has
  // ended, so an extra write at the end would show too.
  EXPECT_EQ(writes.load(), 2);
  EXPECT_EQ(decode_storage(read_text(path)).value(),
            (StorageEntries{{"first", "0"}, {"key0", "24"}, {"key1", "24"}, {"key2", "24"}, {"key3", "24"}}));
}

TEST(InterfaceStorage, AFailedWriteIsReportedAndTheNextChangeWritesEverything) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  std::atomic<bool> full{true};
  // The return type is spelled out because the two branches return different types, from which
  // none could be deduced.
  InterfaceStorage storage(path, [&](const std::string& p, const std::string& text) -> Status {
    if (full) return Error{"No space left on device"};
    return write_file_atomically(p, text);
  });
  std::promise<Status> failed;
  storage.apply(set("a", "1"), [&](Status st) { failed.set_value(st); });
  Status first = failed.get_future().get();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "No space left on device");
  EXPECT_EQ(storage.load().entries, (StorageEntries{{"a", "1"}}));  // kept in memory

  full = false;
  std::promise<Status> succeeded;
  storage.apply(set("b", "2"), [&](Status st) { succeeded.set_value(st); });
  EXPECT_TRUE(succeeded.get_future().get());
  // Only b was sent this time, yet a is in the file too: a write carries all the entries and not
  // just the latest change, which is how a failed write is made good.
  EXPECT_EQ(decode_storage(read_text(path)).value(), (StorageEntries{{"a", "1"}, {"b", "2"}}));
}

TEST(InterfaceStorage, TriesAFailedWriteOnceMoreWhenItEnds) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  std::atomic<int> attempts{0};
  {
    // Fails the first attempt only, as a fault that passes would.
    InterfaceStorage storage(path, [&](const std::string& p, const std::string& text) -> Status {
      if (++attempts == 1) return Error{"disk busy"};
      return write_file_atomically(p, text);
    });
    storage.apply(set("a", "1"), nullptr);
    // Makes sure the failing attempt is over before the storage ends, so that the end has a failed
    // write to repeat.
    storage.flush();
  }
  // One failure and one repeat. A storage that gave up would stop at one attempt and leave no file
  // to decode.
  EXPECT_EQ(attempts.load(), 2);
  EXPECT_EQ(decode_storage(read_text(path)).value(), (StorageEntries{{"a", "1"}}));
}

TEST(InterfaceStorage, KeepsTheThreeNewestUnreadableFilesAndStartsEmpty) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  // Each round plants a new broken file and starts a storage on it, which moves the file aside.
  // The number in the text shows later which rounds survived.
  for (int start = 0; start < 5; ++start) {
    write_text(path, "{ broken " + std::to_string(start));
    InterfaceStorage storage(path);
    auto loaded = storage.load();
    // Not fresh: importing the web view's old storage would bring back stale data.
    EXPECT_FALSE(loaded.fresh);
    EXPECT_TRUE(loaded.entries.empty());
    std::this_thread::sleep_for(2ms);  // distinct millisecond suffixes
  }
  auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> kept;
  for (const auto& name : names) {
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    ASSERT_EQ(name.rfind("store.json.unreadable.", 0), 0u) << name;
    kept.push_back(read_text(dir.file(name)));
  }
  // Five copies were made and three stay, so rounds 0 and 1 are gone. The names sort by their time
  // suffix, which puts the contents in the order of the rounds.
  EXPECT_EQ(kept, (std::vector<std::string>{"{ broken 2", "{ broken 3", "{ broken 4"}));
}

TEST(InterfaceStorage, PrunesByTheNumberAfterTheLastDotWhateverTheNames) {
  ScratchDir dir;
  const std::string path = dir.file("s.json");
  // Suffixes that are no time this program wrote count as the oldest: too large, signed, empty, not a number.
  for (const char* suffix : {"9", "10", "x", "100", "2", "99999999999999999999", "-5", "", "7x"}) {
    write_text(dir.file(std::string("s.json.unreadable.") + suffix), suffix);
  }
  // Has the same shape but another file's name in front, so pruning for s.json must neither count
  // nor remove it.
  write_text(dir.file("other.unreadable.1"), "kept");
  prune_unreadable_copies(path);
  // The valid numbers are 2, 9, 10 and 100, and the three largest stay. Comparing them as text
  // would rank 9 above 100; comparing numbers drops 2 along with the malformed ones.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other.unreadable.1", "s.json.unreadable.10",
                                                            "s.json.unreadable.100", "s.json.unreadable.9"}));
}

TEST(InterfaceStorage, AStrayFileNameDoesNotStopTheStart) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  // Twenty nines do not fit in 64 bits, so reading the suffix as a number fails and must not stop
  // the storage from starting.
  write_text(path + ".unreadable.99999999999999999999", "stray");
  write_text(path, "{ broken");
  InterfaceStorage storage(path);
  EXPECT_TRUE(storage.load().entries.empty());
  // The stray file and the copy just moved aside make two, which is under the limit of three, so
  // nothing is pruned.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(InterfaceStorage, RemovesWhatUnfinishedWritesLeft) {
  ScratchDir dir;
  const std::string path = dir.file("store.json");
  // Written by hand with "format" first, which shows that reading does not depend on the order the
  // encoder uses.
  write_text(path, R"({"format":1,"entries":{"a":"1"}})");
  write_text(path + ".tmp.Ab12Cd", "half writ");
  write_text(dir.file("other.json.tmp.Ab12Cd"), "not ours");
  InterfaceStorage storage(path);
  EXPECT_EQ(storage.load().entries, (StorageEntries{{"a", "1"}}));
  // Only leftovers that carry this storage's own file name are removed. Another file's temporary
  // may belong to a write still under way.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other.json.tmp.Ab12Cd", "store.json"}));
}

// Something that cannot be read as a storage file is neither replaced nor moved, and is never waited on: the
// storage is read on the thread that delivers the page's calls.
TEST(InterfaceStorage, NeverOverwritesOrWaitsOnWhatItCouldNotRead) {
  // Here plant puts the obstacle at the storage's path before the start, and check_kept looks at
  // it after the storage has ended.
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> plant;
    std::function<void(const std::string& path)> check_kept;
  };
  const auto plant_fifo = [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  const auto still_a_fifo = [](const std::string& path) {
    // lstat examines the entry itself without following a link or opening it; opening a pipe for
    // reading could block the test.
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  };
  const Case cases[] = {
      {"a directory",
       [](const std::string& path) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         write_text(path + "/inside", "kept");
       },
       [](const std::string& path) { EXPECT_EQ(read_text(path + "/inside"), "kept"); }},
      {"a named pipe", plant_fifo, still_a_fifo},
      {"a link to a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       [](const std::string& path) { EXPECT_EQ(fs::read_symlink(path), "/dev/zero"); }},
      {"a file past the limit",
       [](const std::string& path) {
         write_text(path, R"({"format":1,"entries":{"a":"1"}})");
         // The file begins with a valid text and is extended one byte past the limit, so its size
         // is reason enough to refuse it.
         fs::resize_file(path, kMaxStorageFileBytes + 1);
       },
       [](const std::string& path) { EXPECT_EQ(fs::file_size(path), kMaxStorageFileBytes + 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.file("store.json");
    c.plant(path);
    {
      InterfaceStorage storage(path);
      // The load runs on a thread of its own, so one that blocks becomes a failed expectation and
      // does not hang the test right here.
      auto loading = std::async(std::launch::async, [&storage] { return storage.load(); });
      EXPECT_TRUE(test::finished_or_released([&] { return loading.wait_for(0s) == std::future_status::ready; }, {path}))
          << "the load waited on the file";
      // Something is at the path, so this is no first start, even though nothing could be read
      // from it.
      EXPECT_FALSE(loading.get().fresh);
      std::promise<Status> done;
      storage.apply(set("a", "1"), [&](Status st) { done.set_value(st); });
      Status result = done.get_future().get();
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().find("cannot be read"), std::string::npos) << result.error();
    }
    // Checked after the storage has ended, because the attempt it makes at its end must not
    // replace the file either.
    c.check_kept(path);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store.json"});
  }
}

TEST(FolderLock, OneCopyAtATimeHoldsTheDataFolder) {
  using platform::FolderLock;
  ScratchDir dir;
  const std::string folder = dir.file("data/com.example");
  {
    auto first = FolderLock::take(folder);  // a missing folder is made
    ASSERT_TRUE(first) << first.error();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Both takes come from the same process, so the lock has to belong to its holder and not to
    // the process.
    auto second = FolderLock::take(folder);
    ASSERT_FALSE(second);
    // The exact error matters: it sets a folder in use apart from one that could not be created or
    // locked.
    EXPECT_EQ(second.error(), FolderLock::kInUse);
  }
  // Released with its holder.
  EXPECT_TRUE(FolderLock::take(folder));
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

TEST(StartupBackground, TheStoredThemesBackgroundOrTheFirstThemesForAnyOther) {
  // In this table std::nullopt means the theme's key is absent. An absent key and an unknown name
  // both give the first theme's colour, 17 17 1a.
  const struct {
    std::optional<std::string> stored;
    Rgb expected;
  } cases[] = {
      {std::nullopt, {0x17, 0x17, 0x1a}},
      {"light", {0xe9, 0xe9, 0xea}},
      {"midnight", {0x0e, 0x10, 0x13}},
      {"solarized", {0x17, 0x17, 0x1a}},
      {"", {0x17, 0x17, 0x1a}},
  };
  for (const auto& c : cases) {
    // The unrelated font size keeps the map from being empty, so the fallback is chosen for the
    // missing theme and not for missing entries.
    StorageEntries entries{{"varnokel.fontSize", "13"}};
    if (c.stored) entries["varnokel.theme"] = *c.stored;
    EXPECT_EQ(startup_background(entries), c.expected) << c.stored.value_or("(none)");
  }
}

}  // namespace
}  // namespace kavro
