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
// job; one writer thread owns the folder and runs the jobs in the order they came, one file at a time.
// load reads a file on whichever thread calls it (a worker): renames are atomic, so it sees a whole old or
// new file. The lock guards the queue only; it is never held across file access or a callback.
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

struct SavedScrollback {
  std::int64_t saved_at_ms = 0;  // milliseconds since the epoch
  std::string text;
};

// A file's content: "kavro-scrollback 1 <saved at ms> <bytes of text>\n" and the text.
std::string encode_scrollback(const SavedScrollback& saved);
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
  void save(const std::string& tab_id, std::string text, std::function<void(Status)> done);
  // Removing a file that does not exist succeeds.
  void remove(const std::string& tab_id, std::function<void(Status)> done);
  // Removes every scrollback file whose tab is not among `tab_ids`, and what unfinished writes left behind.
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
  void enqueue(Job job);
  void run();
  Status run_job(const Job& job);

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
