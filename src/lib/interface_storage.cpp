/*
 * Holds the interface's key and value entries in memory and keeps a JSON file on disk in step with
 * them from one background thread. The first load or apply reads the file; apply then changes the
 * map, raises a version number and wakes the thread, which encodes the whole map and hands it to
 * the writer. The version, attempted and written counters, all under one mutex, tell the thread
 * what is pending and flush when to return. The free functions do the file work: bounded reading,
 * decoding, atomic replacement by rename, and clearing away leftovers.
 */
#include "lib/interface_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "util/unique_fd.h"
#include "platform/folder_lock.h"

namespace kavro {
namespace {

using posix::os_error_text;
using posix::UniqueFd;

// decode_storage refuses any other number, so changing this makes existing files count as
// unreadable and be set aside.
constexpr int kFormat = 1;
constexpr std::size_t kKeptCopies = 3;

// The folder part of a path in a form that can be opened: "a" gives ".", "/a" gives "/", "/x/y"
// gives "/x".
std::string parent_dir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One write may take only part of the text, so the loop goes on from the bytes already done.
Status write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Appends to `text` and counts only the bytes added here against `max_bytes`. kMissing is returned
// for ENOENT alone; `error` is filled only with kFailed.
FileRead read_whole_file(const std::string& path, std::string& text, std::string& error, std::size_t max_bytes,
                         bool follow_links) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) {
    if (errno == ENOENT) return FileRead::kMissing;
    error = !follow_links && errno == ELOOP ? "a symbolic link" : os_error_text(errno);
    return FileRead::kFailed;
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) {
    error = os_error_text(errno);
    return FileRead::kFailed;
  }
  // Checked on the open descriptor, so the answer is about the very file that is read next.
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
    return FileRead::kFailed;
  }
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    error = too_large;
    return FileRead::kFailed;
  }
  // The size is checked again while reading: the file may grow meanwhile.
  const std::size_t start = text.size();
  char buffer[65536];
  for (;;) {
    // One byte more than the limit allows: with a limit of 10 and 10 bytes read, room is 1, and
    // getting that byte proves the file too large while reading nothing proves it fits.
    const std::size_t room = max_bytes - (text.size() - start) + 1;
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = os_error_text(errno);
      return FileRead::kFailed;
    }
    if (n == 0) return FileRead::kOk;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() - start > max_bytes) {
      text.resize(start);
      error = too_large;
      return FileRead::kFailed;
    }
  }
}

std::string encode_storage(const StorageEntries& entries) {
  nlohmann::json body = {{"format", kFormat}, {"entries", entries}};
  // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
  // instead.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Expected<StorageEntries> decode_storage(const std::string& text) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded()) return Error{"not JSON"};
  // The object test must come first, since value() throws on other types. A missing format reads
  // as null, which does not equal kFormat.
  if (!body.is_object() || body.value("format", nlohmann::json()) != kFormat) return Error{"not a storage file"};
  auto entries = body.find("entries");
  if (entries == body.end() || !entries->is_object()) return Error{"no entries"};
  StorageEntries out;
  for (const auto& [key, value] : entries->items()) {
    // A single value that is not text rejects the whole file rather than dropping that entry.
    if (!value.is_string()) return Error{"the value of " + key + " is not text"};
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

Expected<std::vector<StorageChange>> decode_storage_changes(const nlohmann::json& changes) {
  if (!changes.is_array()) return Error{"expected a list of [key, value] pairs"};
  std::vector<StorageChange> out;
  out.reserve(changes.size());
  for (const auto& pair : changes) {
    // The size is tested before the elements are indexed. A null value is allowed: it leaves the
    // change without a value, which apply takes as removing the key.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !(pair[1].is_string() || pair[1].is_null())) {
      return Error{"expected a list of [key, value] pairs"};
    }
    StorageChange change{pair[0].get<std::string>(), std::nullopt};
    if (pair[1].is_string()) change.value = pair[1].get<std::string>();
    out.push_back(std::move(change));
  }
  return out;
}

Status write_file_atomically(const std::string& path, const std::string& text) {
  return write_file_atomically_with_sync(path, text, [](int fd) { return ::fsync(fd); });
}

// `sync` is called first on the temporary file and then on the folder, and reports failure by a
// nonzero result with errno set.
Status write_file_atomically_with_sync(const std::string& path, const std::string& text,
                                       const std::function<int(int)>& sync) {
  const std::string dir = parent_dir(path);
  if (Status made = platform::make_folders(dir); !made) return made;
  // A name of its own for every write: two writers never fill, or rename, each other's file.
  std::string temp = temporary_prefix(path) + "XXXXXX";
  {
    // mkostemp fills in the X's in place, so from here `temp` is the real name to rename or
    // unlink.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) {
      const int err = errno;
      return Error{"cannot write " + temp + ": " + os_error_text(err)};
    }
    Status written = write_all(fd.get(), text);
    if (written && sync(fd.get()) != 0) written = Error{os_error_text(errno)};
    if (!written) {
      ::unlink(temp.c_str());
      return Error{"cannot write " + temp + ": " + written.error()};
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Error{"cannot replace " + path + ": " + os_error_text(err)};
  }
  // The rename itself must reach the disk, or a power loss could bring back the old file: until it has,
  // the write has not succeeded.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // On this failure the new text already stands at `path`, though an error is returned.
  if (!dir_fd.valid() || sync(dir_fd.get()) != 0) {
    const int err = errno;
    return Error{"cannot flush the folder " + dir + ": " + os_error_text(err)};
  }
  return ok_status();
}

std::string temporary_prefix(const std::string& path) { return path + ".tmp."; }

// Must not run while a write to the same path is under way, as it would delete that write's
// temporary file. Names are gathered first and removed once the folder is closed.
void remove_unfinished_writes(const std::string& path) {
  const std::string dir = parent_dir(path);
  const std::string prefix = base_name(temporary_prefix(path));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0) stale.push_back(dir + "/" + name);
  }
  ::closedir(d);
  for (const auto& file : stale) ::unlink(file.c_str());
}

std::string unreadable_copy_name(const std::string& path, std::int64_t ms) {
  return path + ".unreadable." + std::to_string(ms);
}

void prune_unreadable_copies(const std::string& path) {
  const std::string dir = parent_dir(path);
  const std::string prefix = base_name(path) + ".unreadable.";
  std::vector<std::pair<long long, std::string>> copies;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    // Any name may stand here; one whose suffix is not a time this program could have written counts as
    // the oldest.
    const std::string suffix = name.substr(prefix.size());
    long long ms = 0;
    const char* end = suffix.data() + suffix.size();
    // The whole suffix must be a number: "12x", an empty suffix and one too big for long long all
    // become 0.
    if (auto [last, error] = std::from_chars(suffix.data(), end, ms); error != std::errc() || last != end || ms < 0) {
      ms = 0;
    }
    copies.emplace_back(ms, name);
  }
  ::closedir(d);
  // Sorts by time as a number, so 999 comes before 1000, and by name where times are equal.
  std::sort(copies.begin(), copies.end());
  if (copies.size() <= kKeptCopies) return;
  // Removes from the oldest end: with 5 copies, i takes 0 and 1, and the newest 3 stay.
  for (std::size_t i = 0; i + kKeptCopies < copies.size(); ++i) ::unlink((dir + "/" + copies[i].second).c_str());
}

// The thread may enter run() before the constructor returns, so the members run() uses must be
// declared ahead of writer_thread_.
InterfaceStorage::InterfaceStorage(std::string path, Writer writer)
    : path_(std::move(path)), writer_(std::move(writer)), writer_thread_([this] { run(); }) {}

// Joining waits for pending changes to be written and for the last retry. It must not happen
// inside a `done` callback, which runs on the thread being joined.
InterfaceStorage::~InterfaceStorage() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_thread_.join();
}

// The caller holds mu_. read_ is set before the attempt, so a failed read is not repeated.
void InterfaceStorage::read_file_locked() {
  if (read_) return;
  read_ = true;
  // This copy alone writes here now: what an earlier one left half written is of no use.
  remove_unfinished_writes(path_);
  std::string text;
  std::string error;
  switch (read_whole_file(path_, text, error, kMaxStorageFileBytes)) {
    case FileRead::kMissing:
      fresh_ = true;
      return;
    case FileRead::kFailed:
      // Writing would replace a file we could not even read; refuse until the next start.
      std::fprintf(stderr, "storage: cannot read %s: %s\n", path_.c_str(), error.c_str());
      // Nothing here clears blocked_: later changes still reach the map in memory, but each write
      // fails with this text.
      blocked_ = "the interface storage file cannot be read: " + error;
      return;
    case FileRead::kOk:
      break;
  }
  auto decoded = decode_storage(text);
  if (decoded) {
    entries_ = std::move(decoded.value());
    return;
  }
  // Never lost silently: the unreadable file is kept beside the new one.
  const std::string copy = unreadable_copy_name(path_, now_ms());
  if (::rename(path_.c_str(), copy.c_str()) != 0) {
    std::string why = os_error_text(errno);
    std::fprintf(stderr, "storage: %s is unreadable (%s) and cannot be kept as %s: %s\n", path_.c_str(),
                 decoded.error().c_str(), copy.c_str(), why.c_str());
    blocked_ = "the interface storage file is unreadable and cannot be set aside: " + why;
    return;
  }
  std::fprintf(stderr, "storage: %s is unreadable (%s); kept as %s\n", path_.c_str(), decoded.error().c_str(),
               copy.c_str());
  prune_unreadable_copies(path_);
}

InterfaceStorage::Snapshot InterfaceStorage::load() {
  std::lock_guard lock(mu_);
  read_file_locked();
  return Snapshot{fresh_, entries_};
}

// The map changes at once; `done` is called later, on the writer thread, with the result of the
// write that covered this version. Changes are applied in order, so the last one for a key wins.
void InterfaceStorage::apply(std::vector<StorageChange> changes, std::function<void(Status)> done) {
  {
    std::lock_guard lock(mu_);
    // Reading must come before the changes, because the file's entries replace the whole map.
    read_file_locked();
    fresh_ = false;
    for (auto& change : changes) {
      if (change.value) {
        entries_[change.key] = std::move(*change.value);
      } else {
        entries_.erase(change.key);
      }
    }
    ++version_;
    if (done) waiting_.emplace_back(version_, std::move(done));
  }
  wake_.notify_one();
}

// Waits for an attempt, not a success, so a failed write also releases it. Changes applied after
// the call do not prolong the wait.
void InterfaceStorage::flush() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = version_;
  written_cv_.wait(lock, [&] { return attempted_ >= target; });
}

void InterfaceStorage::run() {
  ::pthread_setname_np(::pthread_self(), "kavro-storage");
  std::unique_lock lock(mu_);
  bool retried_at_exit = false;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || version_ > attempted_; });
    bool pending = version_ > attempted_;
    // A failed write is tried once more before the program ends: the page has nothing left to trigger it.
    if (!pending && stopping_ && written_ < version_ && !retried_at_exit) {
      retried_at_exit = true;
      pending = true;
    }
    if (!pending) return;

    // Version and text are taken under one lock, so the text holds exactly the changes up to
    // target, and several applies can share one write.
    const std::uint64_t target = version_;
    std::optional<std::string> blocked = blocked_;
    std::string text = blocked ? std::string() : encode_storage(entries_);
    lock.unlock();
    // The lock is released during the write so that load and apply need not wait for the disk.
    Status status = blocked ? Status(Error{*blocked}) : writer_(path_, text);
    if (!status) std::fprintf(stderr, "storage: %s\n", status.error().c_str());
    lock.lock();

    // Advanced on failure too, or the wait above would return at once and repeat the failing write
    // without pause. The next apply writes the whole map, including what failed.
    attempted_ = target;
    if (status) written_ = target;
    std::vector<std::function<void(Status)>> finished;
    // Entries are queued in version order: with 6, 7 and 8 waiting and target 7, the first two
    // finish and 8 stays.
    while (!waiting_.empty() && waiting_.front().first <= target) {
      finished.push_back(std::move(waiting_.front().second));
      waiting_.pop_front();
    }
    // Callbacks run without the lock, so they can call apply or load, which take it themselves.
    lock.unlock();
    for (auto& done : finished) done(status);
    written_cv_.notify_all();
    lock.lock();
  }
}

}  // namespace kavro
