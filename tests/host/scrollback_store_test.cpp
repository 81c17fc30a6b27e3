/*
 * Checks how terminal text is saved to one file per id and read back: the name built from an id,
 * the encoded content with its header, the cut to a size limit, and the store that ties these
 * together. Saves and removals are queued and answered through a callback, which the helpers turn
 * into a blocking call, while loads return directly. Each store test works in its own scratch
 * folder and often plants files there itself, going around the store. A load has two layers: the
 * outer one fails for an unusable id, the inner one is empty when there is nothing to restore.
 */
#include "lib/scrollback_store.h"
#include "lib/interface_storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "planted_fifo.h"
#include "support.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;

using test::ScratchDir;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sorted, so that a test can compare the whole folder with a fixed list whatever order the
// directory yields.
std::vector<std::string> names_in(const std::string& dir) {
  auto names = test::dir_entries(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Runs one job and waits for its answer.
template <class Start>
Status answer_of(Start start) {
  // The callback holds this local promise by reference; get() keeps the frame alive until the
  // answer comes. A job has to answer exactly once: without an answer this blocks forever, and a
  // second set_value would throw.
  std::promise<Status> answered;
  start([&](Status st) { answered.set_value(st); });
  return answered.get_future().get();
}

// Returns only after the answer, so a test may look at the folder on its next line, and saves made
// through here one after another never meet in the queue.
Status save(ScrollbackStore& store, const std::string& id, const std::string& text) {
  return answer_of([&](auto done) { store.save(id, text, done); });
}

TEST(ScrollbackFileName, StaysInsideTheFolderAndTellsEveryIdApart) {
  struct Case {
    std::string id;
    std::string name;
  };
  // Letters, digits, '-' and '_' stay as they are, other bytes become '%' and two hex digits: '/'
  // is 0x2F, so "a/b" gives "a%2Fb". The '%' is itself escaped, to "%25"; otherwise the ids "a/b"
  // and "a%2Fb" would share one file.
  const Case cases[] = {
      {"0b6f9c1e-2d7a-4c3b-9e8f-1a2b3c4d5e6f", "0b6f9c1e-2d7a-4c3b-9e8f-1a2b3c4d5e6f.scrollback"},
      {"tab_1", "tab_1.scrollback"},
      {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.scrollback"},
      {".", "%2E.scrollback"},
      {"a/b", "a%2Fb.scrollback"},
      {"a:b", "a%3Ab.scrollback"},
      {"a%2Fb", "a%252Fb.scrollback"},  // never the name of "a/b"
      {std::string("a\0b", 3), "a%00b.scrollback"},
      {"\xC3\xA9", "%C3%A9.scrollback"},
  };
  for (const auto& c : cases) {
    auto name = scrollback_file_name(c.id);
    ASSERT_TRUE(name) << c.id;
    EXPECT_EQ(*name, c.name);
    // Without a slash the name cannot leave the folder, and without a leading dot it can be
    // neither "." nor "..".
    EXPECT_EQ(name->find('/'), std::string::npos);
    EXPECT_NE(name->front(), '.');
  }
  EXPECT_FALSE(scrollback_file_name(""));
  EXPECT_FALSE(scrollback_file_name(std::string(300, 'a')));
  EXPECT_FALSE(scrollback_file_name(std::string(100, '/')));  // 300 characters once written out
}

TEST(ScrollbackFile, DecodesWhatItEncodesAndRefusesAnyOtherContent) {
  const std::string text = "\x1b[31mred\x1b[0m\r\n\xE2\x94\x80 line\n\0 after a zero";
  const std::string whole = encode_scrollback({1765000000123, text, std::nullopt, {}, false});
  auto decoded = decode_scrollback(whole);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->saved_at_ms, 1765000000123);
  EXPECT_EQ(decoded->text, text);

  struct Case {
    const char* what;
    std::string content;
  };
  // The text "abc" is three bytes long, so "3x" and "-3" are refused for the form of the number,
  // not for a length that differs from the text.
  const Case refused[] = {
      {"empty", ""},
      {"cut in the header", whole.substr(0, 12)},
      {"cut after the header", whole.substr(0, whole.find('\n') + 1)},
      {"cut in the text", whole.substr(0, whole.size() - 3)},
      {"longer than said", whole + "x"},
      {"another file", "{\"format\":1}"},
      {"no length", "kavro-scrollback 1 17\nabc"},
      {"a length that is no number", "kavro-scrollback 1 17 3x\nabc"},
      {"a negative length", "kavro-scrollback 1 17 -3\nabc"},
  };
  for (const auto& c : refused) EXPECT_FALSE(decode_scrollback(c.content)) << c.what;
}

TEST(ScrollbackStore, SavesPrivateFilesAtomicallyAndLoadsThemBack) {
  ScratchDir dir;
  const std::string folder = dir.file("saved");
  ScrollbackStore store(folder, {}, [] { return std::int64_t{42}; });
  struct stat st{};
  // Looked at before the first save: dir.file() only builds a path, so it is the constructor that
  // has to create the folder, with access for its owner alone.
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(save(store, "tab-1", "first"));
  ASSERT_TRUE(save(store, "tab-1", "second"));
  ASSERT_EQ(::stat((folder + "/tab-1.scrollback").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"tab-1.scrollback"});  // no temporary file left

  auto loaded = store.load("tab-1");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->text, "second");
  EXPECT_EQ((*loaded)->saved_at_ms, 42);

  // An id that cannot name a file is refused, on every operation.
  EXPECT_FALSE(save(store, "", "x"));
  EXPECT_FALSE(answer_of([&](auto done) { store.remove("", done); }));
  EXPECT_FALSE(store.load(""));
}

TEST(ScrollbackStore, RestoresNothingFromAMissingCutOrUnreadableFile) {
  ScratchDir dir;
  const std::string folder = dir.file("saved");
  ScrollbackStore store(folder);
  ASSERT_TRUE(save(store, "whole", "kept text"));
  const std::string whole = test::read_file(folder + "/whole.scrollback");

  // Two bytes short, the text no longer has the length its header gives.
  write_text(folder + "/cut.scrollback", whole.substr(0, whole.size() - 2));
  write_text(folder + "/garbage.scrollback", "\x89PNG\r\n");
  fs::create_directory(folder + "/directory.scrollback");
  write_text(folder + "/private.scrollback", whole);
  ::chmod((folder + "/private.scrollback").c_str(), 0);
  // A link is not followed: the file it names may be anyone's.
  fs::create_symlink(folder + "/whole.scrollback", folder + "/link.scrollback");
  // Never read into memory whole: no terminal's text is that large.
  write_text(folder + "/huge.scrollback", whole);
  fs::resize_file(folder + "/huge.scrollback", std::uintmax_t{65} << 20);

  for (const char* id : {"missing", "cut", "garbage", "directory", "private", "link", "huge"}) {
    auto loaded = store.load(id);
    // A file that cannot be used is not an error: the load succeeds and holds nothing.
    ASSERT_TRUE(loaded) << id;
    if (std::string(id) == "private" && ::geteuid() == 0) continue;  // root reads it anyway
    EXPECT_FALSE(*loaded) << id;
  }
  // Shows that the empty results above come from the files and not from a store that restores
  // nothing at all.
  auto kept = store.load("whole");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->text, "kept text");
}

// A named pipe, or a link to a device, planted in the folder: a load neither waits on it nor reads it, and
// a save puts a whole file in its place.
TEST(ScrollbackStore, NeverWaitsOnAPlantedPipeOrReadsADevice) {
  ScratchDir dir;
  const std::string folder = dir.file("saved");
  ScrollbackStore store(folder);
  const test::PlantedFifo pipe(folder + "/pipe.scrollback");
  fs::create_symlink("/dev/zero", folder + "/device.scrollback");

  for (const char* id : {"pipe", "device"}) {
    // Opening a pipe for reading normally blocks until a writer appears, so the load gets its own
    // thread and the test only polls for its end.
    auto loading = std::async(std::launch::async, [&store, id] { return store.load(id); });
    EXPECT_TRUE(test::finished_or_released(
        [&] { return loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, {pipe.path()}))
        << id << ": the load waited on the file";
    auto loaded = loading.get();
    ASSERT_TRUE(loaded) << id;
    EXPECT_FALSE(*loaded) << id;
  }

  // Written in place, the text would go into the pipe; loading it back shows that a regular file
  // now has that name.
  ASSERT_TRUE(save(store, "pipe", "a file now"));
  auto loaded = store.load("pipe");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->text, "a file now");
}

TEST(ScrollbackText, WhatIsCutIsTheOldestFromALinesStart) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t limit;
    std::string kept;
  };
  // In "one\r\ntwo\r\nthree", 15 bytes, a limit of 9 cuts at offset 6, inside "two", so the text
  // starts again at "three"; a limit of 10 cuts at offset 5, exactly where "two" begins, and keeps
  // it. In the case without a line break, offset 3 is the second byte of a two-byte character,
  // which is dropped whole. That literal is split because "\xA9cd" would be read as one long hex
  // escape.
  const Case cases[] = {
      {"fits", "one\r\ntwo", 8, "one\r\ntwo"},
      {"from the line after the cut", "one\r\ntwo\r\nthree", 9, "three"},
      {"a line that starts at the cut is kept", "one\r\ntwo\r\nthree", 10, "two\r\nthree"},
      {"no line break: from a whole character", "ab\xC3\xA9" "cd", 3, "cd"},
      {"a line break that ends the text", "abc\n", 2, ""},
  };
  for (const auto& c : cases) {
    const std::string_view kept = newest_text_within(c.text, c.limit);
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_LE(kept.size(), c.limit) << c.what;
  }
}

// One limit for both ways: what a save of more keeps is its newest whole lines, and a load gives them back.
TEST(ScrollbackStore, ASaveOverTheLimitKeepsTheNewestLinesAndLoadsThemBack) {
  ScratchDir dir;
  ScrollbackStore store(dir.file("saved"));
  constexpr std::size_t kLine = 1024;
  // Ten lines more than the limit holds. The limit has to be a multiple of kLine for the cut to
  // fall on a line's start, which the exact size check below relies on.
  constexpr std::size_t kLines = kMaxScrollbackText / kLine + 10;
  std::string text;
  text.reserve(kLines * kLine);
  for (std::size_t i = 0; i < kLines; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    // Leaves two bytes for "\r\n", so each line is exactly kLine long.
    line.resize(kLine - 2, '.');
    text += line + "\r\n";
  }
  ASSERT_TRUE(save(store, "full", text));
  auto loaded = store.load("full");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->text.size(), kMaxScrollbackText);
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both huge texts on a failure.
  EXPECT_TRUE((*loaded)->text == std::string_view(text).substr(10 * kLine)) << "not the newest lines";
}

TEST(ScrollbackStore, RemovesATabsFileAndKeepsOnlyTheFilesOfTabsStillInALayout) {
  ScratchDir dir;
  const std::string folder = dir.file("saved");
  ScrollbackStore store(folder);
  for (const char* id : {"shown", "hidden-project", "closed", "a/b"}) ASSERT_TRUE(save(store, id, id));
  write_text(folder + "/old.scrollback.tmp.Ab12Cd", "half");  // a write the program did not finish
  write_text(folder + "/notes.txt", "not ours");

  ASSERT_TRUE(answer_of([&](auto done) { store.remove("closed", done); }));
  // Removing what was never saved counts as success.
  ASSERT_TRUE(answer_of([&](auto done) { store.remove("never-saved", done); }));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a%2Fb.scrollback", "hidden-project.scrollback",
                                                        "notes.txt", "old.scrollback.tmp.Ab12Cd", "shown.scrollback"}));

  // The list may name ids without a file, even the empty id, and still succeed. The unfinished
  // temporary file goes as well, while a file with a foreign name stays.
  ASSERT_TRUE(answer_of([&](auto done) { store.keep_only({"shown", "hidden-project", "", "gone"}, done); }));
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"hidden-project.scrollback", "notes.txt", "shown.scrollback"}));
}

TEST(ScrollbackStore, WritesOneFileAtATimeInTheOrderAsked) {
  ScratchDir dir;
  std::mutex mu;
  std::vector<std::string> written;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> first_started;
  // The first write waits until everything else is queued.
  bool first = true;  // the writer thread's own
  // Declared after everything its writer function refers to, so the store is destroyed before
  // those objects.
  ScrollbackStore store(dir.file("saved"), [&](const std::string& path, const std::string& content) {
    if (first) {
      first = false;
      first_started.set_value();
      released.wait();
    }
    {
      // The lock covers only the list and is released before the file is written.
      std::lock_guard lock(mu);
      written.push_back(fs::path(path).filename().string() + "=" + decode_scrollback(content)->text);
    }
    return write_file_atomically(path, content);
  });
  int answers = 0;
  auto count = [&](Status st) {
    EXPECT_TRUE(st);
    std::lock_guard lock(mu);
    ++answers;
  };
  store.save("a", "1", count);
  // Until the first write has begun, its job could still be in the queue; waiting here ensures
  // that the later calls line up behind a running write.
  first_started.get_future().wait();
  store.save("b", "1", count);
  store.save("b", "2", count);  // replaces the queued one: only the newest text is written
  store.remove("a", count);
  store.save("a", "3", count);  // after the removal, so written after it
  release.set_value();
  // The checks below need every job finished and answered by the time this returns.
  store.flush();
  std::lock_guard lock(mu);
  EXPECT_EQ(written, (std::vector<std::string>{"a.scrollback=1", "b.scrollback=2", "a.scrollback=3"}));
  // Five calls, five answers, though only three writes took place: the replaced save of "b" is
  // answered too, and the removal does not pass through the writer function.
  EXPECT_EQ(answers, 5);
  EXPECT_EQ((*store.load("a"))->text, "3");
}

TEST(ScrollbackStore, AFailedWriteIsAnsweredAndKeepsTheOldFile) {
  // Root is not bound by the folder's permission bits, so the save would not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  ScratchDir dir;
  const std::string folder = dir.file("saved");
  ScrollbackStore store(folder);
  ASSERT_TRUE(save(store, "tab", "old"));
  ::chmod(folder.c_str(), 0500);
  // With mode 0500 no entry can be created in the folder, though the old file itself stays
  // writable. The failure therefore also shows that a save does not overwrite that file in place.
  EXPECT_FALSE(save(store, "tab", "new"));
  ::chmod(folder.c_str(), 0700);
  auto loaded = store.load("tab");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->text, "old");
}

}  // namespace
}  // namespace kavro
