#include "platform/process_info.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "util/unique_fd.h"

namespace kavro::platform {

Expected<std::optional<std::string>> current_directory(const ProcessHandle& process) {
  const std::string link = "/proc/" + std::to_string(process.id()) + "/cwd";
  std::array<char, PATH_MAX> buf{};
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n < 0) return Error{kavro::posix::os_error_text(errno)};
  if (static_cast<std::size_t>(n) == buf.size()) return Error{"path too long"};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  // The link names the directory itself; the text it reads as may not: a removed directory reads as
  // "<path> (deleted)", and a process in another mount namespace names a path of its own.
  struct stat actual {};
  if (::stat(link.c_str(), &actual) != 0) return Error{kavro::posix::os_error_text(errno)};
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || named.st_dev != actual.st_dev || named.st_ino != actual.st_ino) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::move(path)};
}

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return "";
  return buf.data();
}

}  // namespace kavro::platform
