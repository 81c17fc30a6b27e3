#pragma once
// The interface's key/value storage, kept by the host in one file of the user's data directory.
//
// WebKit writes its localStorage to disk about half a second after a change, in its network process, so
// a layout saved just before a crash of the whole process family was lost. Here every change the page
// sends is applied in memory at once and written by one writer thread: the whole map, to a temporary file
// that is flushed to the disk and renamed over the old one, so a crash at any moment leaves either the old
// or the new file. Changes that arrive while a write runs are written together by the next one.
//
// Only the copy of the program that holds the data folder's lock (platform/folder_lock.h) makes one:
// it alone writes there.
//
// Threads: load and apply run on the thread that delivers interface calls; the writer thread owns the
// file. One lock guards the entries, the change counters and the waiting callbacks; it is held for a map
// update or while the map is encoded, never across file access or a callback.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/expected.h"

namespace kavro {

using StorageEntries = std::map<std::string, std::string>;

struct StorageChange {
  std::string key;
  std::optional<std::string> value;  // none removes the key
};

// The file's text: {"format":1,"entries":{key: value, ...}}.
std::string encode_storage(const StorageEntries& entries);
// The entries of a storage file's text, or why it is not one.
Expected<StorageEntries> decode_storage(const std::string& text);
// The `changes` argument of storage.write: a list of [key, value] pairs, value null to remove the key.
Expected<std::vector<StorageChange>> decode_storage_changes(const nlohmann::json& changes);

// The largest storage file read: the page keeps at most 5 Mi UTF-16 code units of keys and values, and the
// file's JSON spends at most 12 bytes on one (an escaped control character, an entry's quotes): 60 MiB.
constexpr std::size_t kMaxStorageFileBytes = std::size_t{64} << 20;

enum class FileRead { kOk, kMissing, kFailed };
// Appends the whole file at path to text. kMissing when there is none; kFailed with the reason in error
// otherwise, also for anything but a regular file (a named pipe or a device planted there could hold the
// reading thread for ever, or never end) and for one longer than max_bytes, of which no more is read.
// Without follow_links, a symbolic link is not opened (kFailed).
FileRead read_whole_file(const std::string& path, std::string& text, std::string& error, std::size_t max_bytes,
                         bool follow_links = true);

// Replaces the file at path with text: a temporary file of its own beside it (path + ".tmp." + a unique
// suffix), written and flushed to the disk, renamed over the old one, then the directory flushed; a
// failure of any step, the last included, fails the write. Creates a missing directory (mode 0700).
Status write_file_atomically(const std::string& path, const std::string& text);
// The same, flushing with `sync` (fsync's contract) instead of fsync.
Status write_file_atomically_with_sync(const std::string& path, const std::string& text,
                                       const std::function<int(int fd)>& sync);
std::string temporary_prefix(const std::string& path);
// Removes the temporary files of writes that never finished (the program ended during one).
void remove_unfinished_writes(const std::string& path);

// An unreadable storage file is kept under this name beside the file: path + ".unreadable." + ms.
std::string unreadable_copy_name(const std::string& path, std::int64_t ms);
// Removes all but the three newest unreadable copies of the file at path.
void prune_unreadable_copies(const std::string& path);

class InterfaceStorage {
 public:
  using Writer = std::function<Status(const std::string& path, const std::string& text)>;

  explicit InterfaceStorage(std::string path, Writer writer = write_file_atomically);
  // Writes what is still pending, then ends the writer thread.
  ~InterfaceStorage();
  InterfaceStorage(const InterfaceStorage&) = delete;
  InterfaceStorage& operator=(const InterfaceStorage&) = delete;

  struct Snapshot {
    // No file existed and nothing has been written yet: the page imports what an earlier release kept.
    bool fresh = false;
    StorageEntries entries;
  };
  // The entries as they are now. The file is read once, on the first load or apply.
  Snapshot load();

  // Applies the changes in memory at once, in order. `done` runs on the writer thread once a file holding
  // them has been written, or with the error when that write failed; a later change writes everything
  // again.
  void apply(std::vector<StorageChange> changes, std::function<void(Status)> done);

  // Waits until every change applied so far has been written or has failed.
  void flush();

 private:
  void read_file_locked();
  void run();

  const std::string path_;
  const Writer writer_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable written_cv_;
  bool read_ = false;
  bool fresh_ = false;
  // Set when an unreadable file could not be moved aside: writing would destroy it.
  std::optional<std::string> blocked_;
  StorageEntries entries_;
  std::uint64_t version_ = 0;    // changes applied
  std::uint64_t attempted_ = 0;  // changes covered by the last finished write
  std::uint64_t written_ = 0;    // changes covered by the last successful write
  std::deque<std::pair<std::uint64_t, std::function<void(Status)>>> waiting_;
  bool stopping_ = false;
  std::thread writer_thread_;
};

}  // namespace kavro
