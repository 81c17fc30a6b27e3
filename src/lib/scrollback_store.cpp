/*
 * Keeps each tab's terminal text on disk as a header line plus text, with an optional journal
 * beside it for later output. A save is cut and encoded on the caller's thread, queued under mu_,
 * then written by run on the writer thread, which hands the job to run_job and answers its
 * callbacks. Journal changes take another path: they only set a due time in journals_, and run
 * turns to them when the queue is empty. load bypasses the queue, reads both files and joins them
 * when stamp and offset agree, so a load that must see an earlier save needs a flush first.
 */
#include "lib/scrollback_store.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>

#include <set>

#include "lib/interface_storage.h"
#include "util/unique_fd.h"
#include "platform/folder_lock.h"

namespace kavro {
namespace {

using posix::os_error_text;

constexpr std::string_view kSuffix = ".scrollback";
constexpr std::string_view kMagic = "kavro-scrollback 1 ";
// Has to stay exactly as long as kMagic (19 bytes each): decode_scrollback skips kMagic.size()
// bytes whichever of the two it found.
constexpr std::string_view kMagicWithCheckpoint = "kavro-scrollback 2 ";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kJournalMagic = "kavro-journal 1 ";
// The most of a journal's file that is read: its writer rewrites it before it holds twice the journal's bound.
constexpr std::size_t kMaxJournalFile = std::size_t{64} << 20;
// In bytes, suffix included. Only the scrollback name is checked against it; the journal's name is
// three bytes shorter, so it fits whenever the other does.
constexpr std::size_t kMaxFileName = 255;
// "kavro-scrollback 2 " and four numbers of at most 20 digits each, blanks and a line break.
constexpr std::size_t kMaxHeader = 128;
// A bigger file was not written here.
constexpr std::size_t kMaxFileSize = kMaxHeader + kMaxScrollbackText;

// Spelled out as ranges so that the locale plays no part. '%' and '.' are not plain, which keeps
// escaped names unambiguous and the suffix the only part with a dot.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Wall-clock time, since the value is stored in the file and read again by a later run, where a
// steady clock's reading would mean nothing.
std::int64_t system_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// True only when the whole text is one number that fits Int: an empty field, a leading blank or
// '+', trailing characters and an overflow all fail. After a failure out may still have changed
// ("12x" leaves 12 in it), so callers must not use it then.
template <class Int>
bool parse_number(std::string_view text, Int& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && last == end;
}

// The folder is private to the user even when something else made it first.
void make_private_folder(const std::string& folder) {
  // A failure is logged and the store still starts; later writes then report their own errors
  // through their callbacks.
  if (Status made = platform::make_folders(folder); !made) {
    std::fprintf(stderr, "scrollback: %s\n", made.error().c_str());
    return;
  }
  if (::chmod(folder.c_str(), 0700) != 0) {
    std::fprintf(stderr, "scrollback: cannot make %s private: %s\n", folder.c_str(), os_error_text(errno).c_str());
  }
}

// The strict comparison means a name that is nothing but the suffix does not count, so keep_only
// leaves such a file alone.
bool ends_with(const std::string& name, std::string_view suffix) {
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The journal beside a scrollback file: the same name with its own suffix.
std::string journal_name(const std::string& scrollback_name) {
  // The name must end in kSuffix, as those from scrollback_file_name do; a shorter one would make
  // the subtraction wrap. "a.scrollback" gives "a.journal".
  return scrollback_name.substr(0, scrollback_name.size() - kSuffix.size()) + std::string(kJournalSuffix);
}

// Fields of a header line, split at single blanks.
std::vector<std::string_view> fields(std::string_view line) {
  // Returns at least one field, and two blanks in a row give an empty one, which parse_number then
  // refuses. The views point into the caller's line and live no longer than it.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t space = line.find(' ', at);
    out.push_back(line.substr(at, space - at));
    if (space == std::string_view::npos) return out;
    at = space + 1;
  }
}

// Without a last UTF-8 sequence that was cut short.
std::string_view whole_characters(std::string_view text) {
  // Steps back over continuation bytes to the last lead byte and compares the length it announces
  // with the bytes present. For 'a' E2 82 the lead E2 needs 3 bytes and has 2, so only "a" is
  // left. Four continuation bytes in a row are not a cut sequence, and the text stays as it is.
  std::size_t start = text.size();
  for (std::size_t back = 0; back < 4 && start > 0; ++back) {
    const auto c = static_cast<unsigned char>(text[start - 1]);
    if ((c & 0xC0) != 0x80) {
      const std::size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return text.size() - (start - 1) < need ? text.substr(0, start - 1) : text;
    }
    --start;
  }
  return text;
}

// 0 when the file cannot be examined, which has no effect in load, where the later of two times is
// taken.
std::int64_t modified_ms(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

std::string encode_journal_header(std::uint64_t stamp, std::uint64_t from) {
  return std::string(kJournalMagic) + std::to_string(stamp) + ' ' + std::to_string(from) + '\n';
}

// Unlike a scrollback file, a journal names no length, because it grows by appends after its
// header was written. Stamp 0 is refused, being the value of a Checkpoint nobody filled in.
Expected<JournalFile> decode_journal(std::string_view content) {
  if (content.substr(0, kJournalMagic.size()) != kJournalMagic) return Error{"not a journal file"};
  const std::size_t line_end = content.find('\n');
  if (line_end == std::string_view::npos) return Error{"cut short in its header"};
  const auto parts = fields(content.substr(kJournalMagic.size(), line_end - kJournalMagic.size()));
  JournalFile journal;
  if (parts.size() != 2 || !parse_number(parts[0], journal.stamp) || !parse_number(parts[1], journal.from) ||
      journal.stamp == 0) {
    return Error{"a malformed header"};
  }
  journal.text = std::string(whole_characters(content.substr(line_end + 1)));
  return journal;
}

// "a/b" becomes "a%2Fb.scrollback". The length is checked after escaping, where an escaped byte
// takes three: 244 bytes remain beside the suffix, enough for 244 plain characters but only 81
// escaped ones.
Expected<std::string> scrollback_file_name(std::string_view tab_id) {
  if (tab_id.empty()) return Error{"invalid tab id: empty"};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(tab_id.size() + kSuffix.size());
  for (char c : tab_id) {
    if (plain(c)) {
      name.push_back(c);
    } else {
      // char may be signed; without the cast a byte above 0x7F would give a negative index into
      // kHex.
      const auto byte = static_cast<unsigned char>(c);
      name.push_back('%');
      name.push_back(kHex[byte >> 4]);
      name.push_back(kHex[byte & 0xF]);
    }
  }
  name.append(kSuffix);
  if (name.size() > kMaxFileName) return Error{"invalid tab id: too long"};
  return name;
}

// With "ab\ncd\nef" (8 bytes) and limit 5 the cut is 3, the search from 2 finds the break there,
// and "cd\nef" is returned; with limit 4 it finds the break at 5 and returns "ef". The early
// return guarantees cut >= 1, so cut - 1 cannot wrap.
std::string_view newest_text_within(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::size_t cut = text.size() - limit;
  // From cut - 1: a line that starts right at the cut is kept whole.
  if (const std::size_t line_break = text.find('\n', cut - 1); line_break != std::string_view::npos) {
    return text.substr(line_break + 1);
  }
  std::size_t start = cut;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// The checkpoint alone decides the format; journal and lost are not written. Text "hi" saved at 5
// with stamp 7 and offset 90 gives "kavro-scrollback 2 5 2 7 90\nhi".
std::string encode_scrollback(const SavedScrollback& saved) {
  std::string out(saved.checkpoint ? kMagicWithCheckpoint : kMagic);
  out += std::to_string(saved.saved_at_ms);
  out += ' ';
  out += std::to_string(saved.text.size());
  if (saved.checkpoint) {
    out += ' ';
    out += std::to_string(saved.checkpoint->stamp);
    out += ' ';
    out += std::to_string(saved.checkpoint->offset);
  }
  out += '\n';
  out += saved.text;
  return out;
}

Expected<SavedScrollback> decode_scrollback(std::string_view content) {
  const bool with_checkpoint = content.substr(0, kMagicWithCheckpoint.size()) == kMagicWithCheckpoint;
  if (!with_checkpoint && content.substr(0, kMagic.size()) != kMagic) return Error{"not a scrollback file"};
  const std::size_t line_end = content.find('\n');
  if (line_end == std::string_view::npos) return Error{"cut short in its header"};
  const auto parts = fields(content.substr(kMagic.size(), line_end - kMagic.size()));
  SavedScrollback saved;
  std::size_t length = 0;
  if (parts.size() != (with_checkpoint ? 4u : 2u) || !parse_number(parts[0], saved.saved_at_ms) ||
      !parse_number(parts[1], length)) {
    return Error{"a malformed header"};
  }
  if (with_checkpoint) {
    Checkpoint checkpoint;
    if (!parse_number(parts[2], checkpoint.stamp) || !parse_number(parts[3], checkpoint.offset) ||
        checkpoint.stamp == 0) {
      return Error{"a malformed header"};
    }
    saved.checkpoint = checkpoint;
  }
  // Everything after the first line break is text, further breaks included. Its size must equal
  // the header's length exactly, so both a truncated file and one with extra bytes are refused.
  const std::string_view text = content.substr(line_end + 1);
  if (length > kMaxScrollbackText) return Error{"longer than " + std::to_string(kMaxScrollbackText) + " bytes"};
  if (text.size() < length) return Error{"cut short"};
  if (text.size() > length) return Error{"longer than its header says"};
  saved.text = std::string(text);
  return saved;
}

ScrollbackStore::ScrollbackStore(std::string folder, Writer writer, Clock now)
    : folder_(std::move(folder)),
      writer_(writer ? std::move(writer) : Writer(write_file_atomically)),
      now_(now ? std::move(now) : Clock(system_ms)) {
  // The folder comes before the thread that writes into it, and the thread starts in the body,
  // when every member that run uses has been built.
  make_private_folder(folder_);
  writer_thread_ = std::thread([this] { run(); });
}

ScrollbackStore::~ScrollbackStore() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that the writer cannot miss it between its check and its wait. The
    // writer still calls the journal source for each noted tab before join returns, so whatever
    // the source uses must outlive this destructor.
    stopping_ = true;
  }
  wake_.notify_all();
  writer_thread_.join();
}

void ScrollbackStore::enqueue(Job job) {
  {
    std::lock_guard lock(mu_);
    if (job.kind == Job::Kind::kSave) {
      // Only the newest text of a tab is worth writing; the jobs queued after the replaced one do not touch
      // this file before it, so the order of what reaches the disk stays the same.
      auto same = std::find_if(queue_.begin(), queue_.end(), [&](const Job& queued) {
        return queued.kind == Job::Kind::kSave && queued.name == job.name;
      });
      if (same != queue_.end() && std::none_of(same + 1, queue_.end(), [](const Job& later) {
            return later.kind != Job::Kind::kSave;
          })) {
        // The new content takes the old job's place in the queue: A1, B becomes A2, B. With a
        // remove or keep_only queued after A1 the save is appended instead, or that job would
        // delete the newer text. A merge leaves queued_ alone, since the waiting job is already
        // counted.
        same->content = std::move(job.content);
        for (auto& d : job.done) same->done.push_back(std::move(d));
        return;
      }
    }
    queue_.push_back(std::move(job));
    ++queued_;
  }
  wake_.notify_one();
}

void ScrollbackStore::save(const std::string& tab_id, std::string text, std::function<void(Status)> done,
                           std::optional<Checkpoint> checkpoint) {
  auto name = scrollback_file_name(tab_id);
  if (!name) {
    if (done) done(Status(Error{name.error()}));
    return;
  }
  Job job;
  job.kind = Job::Kind::kSave;
  job.name = std::move(*name);
  // Cut before encoding, so the header counts the bytes really written. Only the front is lost, so
  // the text still ends at the checkpoint's offset and the journal can continue it.
  if (text.size() > kMaxScrollbackText) text = std::string(newest_text_within(text, kMaxScrollbackText));
  job.content = encode_scrollback({now_(), std::move(text), checkpoint, {}, false});
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

void ScrollbackStore::remove(const std::string& tab_id, std::function<void(Status)> done) {
  auto name = scrollback_file_name(tab_id);
  if (!name) {
    if (done) done(Status(Error{name.error()}));
    return;
  }
  Job job;
  job.kind = Job::Kind::kRemove;
  job.name = std::move(*name);
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

// An empty list keeps nothing: the scrollback and journal files of all tabs go.
void ScrollbackStore::keep_only(const std::vector<std::string>& tab_ids, std::function<void(Status)> done) {
  Job job;
  job.kind = Job::Kind::kKeepOnly;
  for (const auto& id : tab_ids) {
    // An id without a file name has no file to keep.
    if (auto name = scrollback_file_name(id)) job.keep.push_back(std::move(*name));
  }
  if (done) job.done.push_back(std::move(done));
  enqueue(std::move(job));
}

Expected<std::optional<SavedScrollback>> ScrollbackStore::load(const std::string& tab_id) const {
  auto name = scrollback_file_name(tab_id);
  if (!name) return Error{name.error()};
  const std::string path = folder_ + "/" + *name;
  std::string content;
  std::string error;
  switch (read_whole_file(path, content, error, kMaxFileSize, false)) {
    case FileRead::kMissing:
      return std::optional<SavedScrollback>();
    case FileRead::kFailed:
      std::fprintf(stderr, "scrollback: %s is not restored: %s\n", path.c_str(), error.c_str());
      return std::optional<SavedScrollback>();
    case FileRead::kOk:
      break;
  }
  auto saved = decode_scrollback(content);
  if (!saved) {
    std::fprintf(stderr, "scrollback: %s is not restored: %s\n", path.c_str(), saved.error().c_str());
    return std::optional<SavedScrollback>();
  }
  if (saved->checkpoint) {
    const std::string journal_path = folder_ + "/" + journal_name(*name);
    std::string journal_content;
    if (read_whole_file(journal_path, journal_content, error, kMaxJournalFile, false) == FileRead::kOk) {
      auto journal = decode_journal(journal_content);
      // Only the journal of this very checkpoint continues it.
      if (journal && journal->stamp == saved->checkpoint->stamp && journal->from >= saved->checkpoint->offset) {
        // With a checkpoint at offset 100, a journal from 100 follows on directly, while one from
        // 150 is still used but marks 50 bytes as lost. A journal from before 100 never gets here,
        // and the saved text is returned alone.
        saved->lost = journal->from > saved->checkpoint->offset;
        saved->journal = std::move(journal->text);
        saved->saved_at_ms = std::max(saved->saved_at_ms, modified_ms(journal_path));
      }
    }
  }
  return std::optional<SavedScrollback>(std::move(*saved));
}

void ScrollbackStore::set_journal_source(JournalSource source) {
  std::lock_guard lock(mu_);
  journal_source_ = std::move(source);
}

void ScrollbackStore::journal_changed(const std::string& tab_id) {
  {
    std::lock_guard lock(mu_);
    // A tab already noted keeps its due time, so steady output cannot push the write back: changes
    // at 0, 50 and 190 ms lead to one write at about 200 ms. Nothing is noted once the store is
    // stopping, so run's last rounds come to an end.
    if (stopping_ || journals_.count(tab_id) != 0) return;
    journals_.emplace(tab_id, JournalState{Steady::now() + kJournalDelay});
  }
  wake_.notify_one();
}

std::optional<ScrollbackStore::Steady::time_point> ScrollbackStore::next_journal_due() {
  std::optional<Steady::time_point> next;
  for (const auto& [id, state] : journals_) {
    if (!next || state.due < *next) next = state.due;
  }
  return next;
}

void ScrollbackStore::write_journal(const std::string& tab_id, bool sync_now) {
  auto name = scrollback_file_name(tab_id);
  JournalSource source;
  {
    std::lock_guard lock(mu_);
    // Copied so that the source can be called without the lock; it may then call journal_changed
    // without a deadlock.
    source = journal_source_;
  }
  if (!name || !source) return;
  const std::string path = folder_ + "/" + journal_name(*name);
  auto change = source(tab_id);
  bool wrote = false;
  if (change && change->rewrite) {
    if (Status st = writer_(path, encode_journal_header(change->stamp, change->from) + change->bytes); !st) {
      std::fprintf(stderr, "scrollback: %s\n", st.error().c_str());
    }
    synced_[tab_id] = Steady::now();  // the atomic write flushed it
  } else if (change && !change->bytes.empty()) {
    // No O_CREAT: a file created here would hold output without a header, which decode_journal
    // refuses. Only a rewrite makes the file.
    posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
      // None: the tab's texts were removed meanwhile, and with them what this would continue.
      if (errno != ENOENT) {
        std::fprintf(stderr, "scrollback: cannot append to %s: %s\n", path.c_str(), os_error_text(errno).c_str());
      }
    } else {
      const char* p = change->bytes.data();
      std::size_t left = change->bytes.size();
      while (left > 0) {
        const ssize_t n = ::write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          std::fprintf(stderr, "scrollback: cannot append to %s: %s\n", path.c_str(), os_error_text(errno).c_str());
          break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      wrote = true;
      const auto last = synced_.find(tab_id);
      // Due on the tab's first append and then once kJournalSync has passed since its last flush.
      // After a flush at 0 ms, an append at 300 ms is not flushed here but noted below for 1000
      // ms.
      const bool due = last == synced_.end() || Steady::now() - last->second >= kJournalSync;
      if (due || sync_now) {
        (void)::fdatasync(fd.get());
        synced_[tab_id] = Steady::now();
        wrote = false;
      }
    }
  } else if (sync_now || !change) {
    // Nothing to append, so this flushes what earlier appends left in the system's cache;
    // fdatasync covers the file's data whichever descriptor wrote it.
    posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.valid()) (void)::fdatasync(fd.get());
    synced_[tab_id] = Steady::now();
  }
  if (!wrote) return;
  // Flushed later: at most once each kJournalSync however often it changes.
  std::lock_guard lock(mu_);
  // journal_changed may have noted the tab again during the write; the earlier of the two times
  // then wins. While the store stops, sync_now has flushed already, so this point is not reached
  // and no new entry keeps run going.
  auto [it, added] = journals_.emplace(tab_id, JournalState{synced_[tab_id] + kJournalSync});
  if (!added) it->second.due = std::min(it->second.due, synced_[tab_id] + kJournalSync);
}

void ScrollbackStore::flush() {
  std::unique_lock lock(mu_);
  // Later jobs do not prolong the wait, and pending journal writes are not waited for. Must not be
  // called from a done callback: run counts a job only after its callbacks, so the writer would
  // wait for itself.
  const std::uint64_t target = queued_;
  done_cv_.wait(lock, [&] { return finished_ >= target; });
}

Status ScrollbackStore::run_job(const Job& job) {
  switch (job.kind) {
    case Job::Kind::kSave: {
      // The old journal is removed only after the new text is in place; if the write fails, the
      // earlier text and its journal stay together.
      Status written = writer_(folder_ + "/" + job.name, job.content);
      // A text that no journal continues: the journal of an earlier checkpoint goes with it.
      if (written && job.content.compare(0, kMagic.size(), kMagic) == 0) {
        ::unlink((folder_ + "/" + journal_name(job.name)).c_str());
      }
      return written;
    }
    case Job::Kind::kRemove: {
      // The scrollback file goes first: load ignores a journal without one, so stopping between
      // the two leaves nothing that would be restored.
      for (const std::string& name : {job.name, journal_name(job.name)}) {
        const std::string path = folder_ + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
          return Error{"cannot remove " + path + ": " + os_error_text(errno)};
        }
      }
      return ok_status();
    }
    case Job::Kind::kKeepOnly: {
      const std::set<std::string> keep(job.keep.begin(), job.keep.end());
      DIR* dir = ::opendir(folder_.c_str());
      if (dir == nullptr) {
        if (errno == ENOENT) return ok_status();
        return Error{"cannot list " + folder_ + ": " + os_error_text(errno)};
      }
      std::vector<std::string> stale;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Unfinished files go even for kept tabs. No write of this store can be under way, since
        // its writes run on this same thread.
        const bool unfinished = name.find(std::string(kSuffix) + ".tmp.") != std::string::npos ||
                                name.find(std::string(kJournalSuffix) + ".tmp.") != std::string::npos;
        const bool saved = ends_with(name, kSuffix);
        const bool journal = ends_with(name, kJournalSuffix);
        // A journal is kept or removed with its scrollback file: "a.journal" is looked up as
        // "a.scrollback". Names with neither suffix are left alone.
        const std::string owner =
            journal ? name.substr(0, name.size() - kJournalSuffix.size()) + std::string(kSuffix) : name;
        if (unfinished || ((saved || journal) && keep.count(owner) == 0)) stale.push_back(name);
      }
      ::closedir(dir);
      for (const auto& name : stale) ::unlink((folder_ + "/" + name).c_str());
      return ok_status();
    }
  }
  return ok_status();
}

// Jobs go before journals: a due journal waits until the queue is empty. When stopping, the queue
// is drained first, then all noted journals are written and flushed, and the next round finds
// nothing left and returns.
void ScrollbackStore::run() {
  ::pthread_setname_np(::pthread_self(), "kavro-scrollbk");
  std::unique_lock lock(mu_);
  for (;;) {
    for (;;) {
      if (stopping_ || !queue_.empty()) break;
      const auto due = next_journal_due();
      if (due && *due <= Steady::now()) break;
      if (due) {
        // Waking proves nothing by itself; the loop checks again, which also picks up a journal
        // noted with an earlier time.
        wake_.wait_until(lock, *due);
      } else {
        wake_.wait(lock);
      }
    }
    if (queue_.empty()) {
      // Journals whose time has come, or all of them, flushed, once the store is ending.
      const auto now = Steady::now();
      std::vector<std::string> due;
      for (auto it = journals_.begin(); it != journals_.end();) {
        if (stopping_ || it->second.due <= now) {
          // Erased before the write, under the lock, so that a change arriving during
          // write_journal adds a fresh entry and is not lost.
          due.push_back(it->first);
          it = journals_.erase(it);
        } else {
          ++it;
        }
      }
      if (due.empty() && stopping_) return;  // everything queued has run
      const bool sync_now = stopping_;
      lock.unlock();
      for (const auto& id : due) write_journal(id, sync_now);
      lock.lock();
      continue;
    }
    // Taken off the queue before the lock is released, so a save arriving during the write cannot
    // merge into a job already running and is queued as a new one.
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Status status = run_job(job);
    if (!status) std::fprintf(stderr, "scrollback: %s\n", status.error().c_str());
    for (auto& done : job.done) done(status);
    lock.lock();
    // Counted after the callbacks and for failed jobs too, so flush returns only when the
    // callbacks have finished and an error cannot leave it waiting.
    ++finished_;
    done_cv_.notify_all();
  }
}

}  // namespace kavro
