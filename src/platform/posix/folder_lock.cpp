/*
 * Creates the data folder when needed, then takes an exclusive flock on a file inside it and keeps
 * the open descriptor in the FolderLock. The lock lasts as long as that descriptor, so destroying
 * the object gives it up and moving the object passes it on.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "util/unique_fd.h"

namespace kavro::platform {
namespace {

using kavro::posix::os_error_text;

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".", so the recursion in make_folders() ends at
// a value it accepts at once.
std::string parent_of(const std::string& dir) {
  auto slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

}  // namespace

struct FolderLock::Held {
  kavro::posix::UniqueFd fd;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

Status make_folders(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") return ok_status();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? ok_status() : Status(Error{dir + " is not a directory"});
  }
  if (Status parent = make_folders(parent_of(dir)); !parent) return parent;
  // mkdir creates one level, hence the parent first. EEXIST is accepted because another process
  // may create the folder after the stat.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    const int err = errno;
    return Error{"cannot create " + dir + ": " + os_error_text(err)};
  }
  return ok_status();
}

Expected<FolderLock> FolderLock::take(const std::string& dir) {
  if (Status made = make_folders(dir); !made) return Error{made.error()};
  const std::string path = dir + "/" + kFileName;
  kavro::posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    const int err = errno;
    return Error{"cannot open " + path + ": " + os_error_text(err)};
  }
  // A signal only repeats the attempt; LOCK_NB turns a held lock into EWOULDBLOCK instead of a
  // wait.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK) return Error{kInUse};
    return Error{"cannot lock " + path + ": " + os_error_text(err)};
  }
  return FolderLock(std::make_unique<Held>(Held{std::move(fd)}));
}

}  // namespace kavro::platform
