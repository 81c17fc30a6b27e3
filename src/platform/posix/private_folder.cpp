/*
 * Writes a set of small files into a per-user folder that other users cannot open, and returns its
 * path. base_folder() picks the parent, make_own_folder() creates and checks each level on the way
 * down, and write_file() puts each text in place. The first error ends the work, and files written
 * before it stay.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "util/unique_fd.h"

namespace kavro::platform {
namespace {

using kavro::posix::os_error_text;
using kavro::posix::UniqueFd;

// Another user's folder, or a link planted where ours should be, would let them change what our shells run.
Status check_own_folder(const std::string& dir, bool private_mode) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) return Error{"cannot inspect " + dir + ": " + os_error_text(errno)};
  if (!S_ISDIR(st.st_mode)) return Error{dir + " is not a folder"};
  if (st.st_uid != ::geteuid()) return Error{dir + " belongs to another user"};
  // Any group or other bit refuses the folder: mode 0750 & 077 leaves 050, while 0700 leaves 0.
  if (private_mode && (st.st_mode & 077) != 0) return Error{dir + " is open to other users"};
  return ok_status();
}

Status make_own_folder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"cannot create " + dir + ": " + os_error_text(errno)};
  }
  // mkdir also passes when the name already exists, so owner, type and mode are checked either
  // way.
  return check_own_folder(dir, true);
}

Status write_file(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays on one file system and replaces
  // the old file in one step. A reader sees the old text or the new, never half of it.
  std::string temp = path + ".tmp.XXXXXX";
  {
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return Error{"cannot write " + temp + ": " + os_error_text(errno)};
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from done. An empty text skips
    // it and leaves an empty file.
    while (done < text.size()) {
      ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Error{"cannot write " + temp + ": " + os_error_text(err)};
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Error{"cannot replace " + path + ": " + os_error_text(err)};
  }
  return ok_status();
}

Expected<std::string> base_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, relative or unsuitable runtime folder leads to the /tmp path. Once it is accepted, a
  // failure inside it is returned and /tmp is not tried.
  if (runtime && runtime[0] == '/' && check_own_folder(runtime, true)) {
    std::string dir = std::string(runtime) + "/com.kavrostudio.terminal";
    if (Status made = make_own_folder(dir); !made) return Error{made.error()};
    return dir;
  }
  std::string dir = "/tmp/com.kavrostudio.terminal-" + std::to_string(::geteuid());
  if (Status made = make_own_folder(dir); !made) return Error{made.error()};
  return dir;
}

}  // namespace

Expected<std::string> write_private_folder(const std::string& name,
                                           const std::vector<std::pair<std::string, std::string>>& files) {
  auto base = base_folder();
  if (!base) return base;
  const std::string folder = *base + "/" + name;
  if (Status made = make_own_folder(folder); !made) return Error{made.error()};
  for (const auto& [relative, text] : files) {
    // The test for ".." is on plain text, so a name such as "a..b" is refused too.
    if (relative.empty() || relative.front() == '/' || relative.find("..") != std::string::npos) {
      return Error{"not a path inside the folder: " + relative};
    }
    // For "a/b/c.txt" this makes "a", then "a/b"; the last part is left to write_file().
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
      if (Status made = make_own_folder(folder + "/" + relative.substr(0, slash)); !made) return Error{made.error()};
    }
    if (Status written = write_file(folder + "/" + relative, text); !written) return Error{written.error()};
  }
  return folder;
}

}  // namespace kavro::platform
