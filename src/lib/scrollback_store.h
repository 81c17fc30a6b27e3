#pragma once
// The text each terminal showed, kept by the host in one file per tab id so that a restarted program can
// show it again above the new shell.
//
// The page serializes a terminal's buffer (screen and scrollback, colours included) and hands it over; the
// store writes it to `<folder>/<name>.scrollback` with the same atomic write as the interface storage
// (temporary file, fsync, rename, folder fsync). Files are 0600 in a 0700 folder: scrollback can hold
// secrets. A file starts with one header line that holds the save time and the length of the text, so a
// file cut short is told from a whole one and restores nothing.
//
// Threads: save, remove and keep_only run on the thread that delivers interface calls and only queue a
// job; one writer thread owns the folder and runs the jobs in the order they came, one file at a time. The
// same thread writes the sessions' journals behind (`<name>.journal`, journal_changed): never on the output
// path, and a checkpoint's file always lands before the journal that continues it is written again.
// load reads a file on whichever thread calls it (a worker): renames are atomic, so it sees a whole old or
// new file. The lock guards the queue only; it is never held across file access or a callback.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/expected.h"

namespace kavro {

// The file name that holds a tab's text: the id with every character but ASCII letters, digits, '-' and '_'
// written as %XX, then ".scrollback". It never holds a '/' and never starts with a dot, so it names a
// file inside the folder. An empty id, or one whose name would be too long for the file system, has none.
Expected<std::string> scrollback_file_name(std::string_view tab_id);

// The most text one file holds, for a save and a load alike: more than a full terminal (5000 lines) takes
// unless nearly every cell of a very wide one has colours of its own. A save of more keeps the newest text
// (the oldest goes, from a line's start): what was last on the screen matters most.
constexpr std::size_t kMaxScrollbackText = std::size_t{64} << 20;

// The newest part of text that fits in limit bytes: it starts after a line break, or, when the part holds
// none, at the first whole UTF-8 character.
std::string_view newest_text_within(std::string_view text, std::size_t limit);

// Which session output a saved text holds: its stream up to `offset`, under a stamp the host picked for this
// checkpoint, which its journal's file names too, so that a journal never continues another checkpoint.
struct Checkpoint {
  std::uint64_t stamp = 0;
  std::uint64_t offset = 0;
};

struct SavedScrollback {
  std::int64_t saved_at_ms = 0;  // milliseconds since the epoch; with a journal, the time it was last written
  std::string text;
  std::optional<Checkpoint> checkpoint;
  std::string journal;  // the session's output kept after the checkpoint
  bool lost = false;    // output between the checkpoint and the journal is missing
};

// A file's content: "kavro-scrollback 1 <saved at ms> <bytes of text>\n" and the text, or with a checkpoint
// "kavro-scrollback 2 <saved at ms> <bytes of text> <stamp> <offset>\n".
std::string encode_scrollback(const SavedScrollback& saved);

// A journal's file: "kavro-journal 1 <stamp> <offset of its first byte>\n", then the output as it was
// appended. A header that does not parse means no journal; a tail cut short (a power cut in an append) loads
// as the bytes that are there, up to the last whole UTF-8 character.
std::string encode_journal_header(std::uint64_t stamp, std::uint64_t from);
struct JournalFile {
  std::uint64_t stamp = 0;
  std::uint64_t from = 0;
  std::string text;
};
Expected<JournalFile> decode_journal(std::string_view content);

// What a session's journal file is to get (session_stream.h): all of it again, or bytes to append.
struct JournalWrite {
  bool rewrite = false;
  std::uint64_t stamp = 0;
  std::uint64_t from = 0;
  std::string bytes;
};
// The saved text of a file's content, or why it is not a whole scrollback file (one whose text is over
// kMaxScrollbackText is not).
Expected<SavedScrollback> decode_scrollback(std::string_view content);

class ScrollbackStore {
 public:
  using Writer = std::function<Status(const std::string& path, const std::string& text)>;
  using Clock = std::function<std::int64_t()>;

  // Makes the folder (0700) when it is missing.
  explicit ScrollbackStore(std::string folder, Writer writer = {}, Clock now = {});
  // Finishes the queued jobs, then ends the writer thread.
  ~ScrollbackStore();
  ScrollbackStore(const ScrollbackStore&) = delete;
  ScrollbackStore& operator=(const ScrollbackStore&) = delete;

  const std::string& folder() const { return folder_; }

  // Each `done` runs on the writer thread once its job has run. An id without a file name fails at once,
  // on the caller's thread.
  // A save still queued when another for the same tab comes is replaced by it: only the newest text is
  // written, and both are answered by that write. Text past kMaxScrollbackText is cut (newest_text_within).
  // With a checkpoint, the text holds the session's output up to its offset, and the tab's journal (below)
  // continues it; without, no journal does and the tab's journal file goes.
  void save(const std::string& tab_id, std::string text, std::function<void(Status)> done,
            std::optional<Checkpoint> checkpoint = std::nullopt);
  // The journals: `source` (called on the writer thread, never under the store's lock) gives what a tab's
  // journal file is to get. journal_changed only notes the tab: the writer asks the source some
  // kJournalDelay later, appends, and flushes each file to disk (fsync) at most once each kJournalSync.
  using JournalSource = std::function<std::optional<JournalWrite>(const std::string& tab_id)>;
  void set_journal_source(JournalSource source);
  void journal_changed(const std::string& tab_id);
  static constexpr std::chrono::milliseconds kJournalDelay{200};
  static constexpr std::chrono::milliseconds kJournalSync{1000};

  // Removing a file that does not exist succeeds. The tab's journal goes with it.
  void remove(const std::string& tab_id, std::function<void(Status)> done);
  // Removes every scrollback and journal file whose tab is not among `tab_ids`, and what unfinished writes
  // left behind.
  void keep_only(const std::vector<std::string>& tab_ids, std::function<void(Status)> done);

  // The tab's saved text; nothing when there is none, or the file is cut short, too long, not a regular file
  // (a link, a named pipe, a device: none is read or waited on) or cannot be read (that is logged). Fails
  // only for an id without a file name. Never waits on anything but the file's own reads.
  Expected<std::optional<SavedScrollback>> load(const std::string& tab_id) const;

  // Waits until every job queued so far has run.
  void flush();

 private:
  struct Job {
    enum class Kind { kSave, kRemove, kKeepOnly } kind = Kind::kSave;
    std::string name;                  // kSave, kRemove: the file name
    std::string content;               // kSave: the file's content
    std::vector<std::string> keep;     // kKeepOnly: the file names kept
    std::vector<std::function<void(Status)>> done;
  };
  using Steady = std::chrono::steady_clock;
  struct JournalState {
    Steady::time_point due;  // when the writer asks the source, or flushes what it wrote
  };
  void enqueue(Job job);
  void run();
  Status run_job(const Job& job);
  // Writer thread, unlocked: what the source has for the tab goes to its file; then its fsync, if it is time.
  void write_journal(const std::string& tab_id, bool sync_now);
  std::optional<Steady::time_point> next_journal_due();  // under the lock

  JournalSource journal_source_;  // set before the first change
  std::unordered_map<std::string, JournalState> journals_;  // the tabs with something to write or sync
  std::unordered_map<std::string, Steady::time_point> synced_;  // writer thread only

  const std::string folder_;
  const Writer writer_;
  const Clock now_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_cv_;
  std::deque<Job> queue_;
  std::uint64_t queued_ = 0;    // jobs queued
  std::uint64_t finished_ = 0;  // jobs run
  bool stopping_ = false;
  std::thread writer_thread_;
};

}  // namespace kavro
