#pragma once
// The running copy's hold on its data folder. Copies of the program in different desktop (D-Bus) sessions
// cannot hand over to each other, but they may share one data folder; only the copy that holds this
// lock reads and writes there. An advisory lock (flock) on a file in the folder: the kernel drops it when
// the copy ends, however it ends, and a restart (exec) does not inherit it.
#include <string>

#include "platform/posix/fd.h"
#include "util/expected.h"

namespace kavro::platform::posix {

// Creates a missing folder and its parents (mode 0700).
Status make_folders(const std::string& dir);

class FolderLock {
 public:
  static constexpr const char* kFileName = "instance.lock";

  // Takes the lock on `dir` without waiting. When another copy holds it, the error text is kInUse.
  static Expected<FolderLock> take(const std::string& dir);
  static constexpr const char* kInUse = "in use by another copy";

  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;

 private:
  explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace kavro::platform::posix
