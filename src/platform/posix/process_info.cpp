#include "platform/process_info.h"

#include <fcntl.h>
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

Expected<std::string> process_name(std::int64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  kavro::posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{kavro::posix::os_error_text(errno)};
  std::array<char, 64> buf{};
  const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
  if (n < 0) return Error{kavro::posix::os_error_text(errno)};
  std::string name(buf.data(), static_cast<std::size_t>(n));
  while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
  if (name.empty()) return Error{"the process has no name"};
  return name;
}

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return "";
  return buf.data();
}

}  // namespace kavro::platform
