#pragma once
// The running copy's hold on its data folder. Copies of the program in different desktop sessions cannot
// hand over to each other, but they may share one data folder; only the copy that holds this lock reads and
// writes there. The system drops the lock when the copy ends, however it ends, and a restart does not
// inherit it. POSIX: an advisory lock (flock) on a file in the folder; Windows: that file opened unshared.
#include <memory>
#include <string>

#include "util/expected.h"

namespace kavro::platform {

// Creates a missing folder and its parents (POSIX: mode 0700).
Status make_folders(const std::string& dir);

class FolderLock {
 public:
  static constexpr const char* kFileName = "instance.lock";
  static constexpr const char* kInUse = "in use by another copy";

  // Takes the lock on `dir` (made when missing) without waiting. When another copy holds it, the error text
  // is kInUse.
  static Expected<FolderLock> take(const std::string& dir);

  FolderLock(FolderLock&&) noexcept;
  FolderLock& operator=(FolderLock&&) noexcept;
  ~FolderLock();

  struct Held;  // the backend's open lock file

 private:
  explicit FolderLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace kavro::platform
