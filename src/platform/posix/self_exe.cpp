/*
 * Finds the path a restart should run from what the /proc/self/exe link reads as. The link itself
 * is the fallback whenever its text yields no executable path, since it still opens the running
 * image.
 */
#include "platform/posix/self_exe.h"

#include "platform/self_exe.h"

#include <unistd.h>

#include <climits>

namespace kavro::platform::posix {
namespace {

constexpr std::string_view kDeleted = " (deleted)";
constexpr const char* kSelf = "/proc/self/exe";

bool is_executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string restart_program_path(std::string_view link_text, bool (*installed)(const std::string& path)) {
  if (link_text.empty() || link_text.front() != '/') return kSelf;
  std::string path(link_text);
  // "/opt/app (deleted)" becomes "/opt/app", which is then used only if installed() accepts it.
  if (link_text.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return installed(path) ? path : kSelf;
}

}  // namespace kavro::platform::posix

namespace kavro::platform {

std::string restart_program_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(posix::kSelf, buffer, sizeof buffer);
  // readlink cuts long text silently, so a full buffer counts as truncated.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return posix::kSelf;
  return posix::restart_program_path(std::string_view(buffer, static_cast<std::size_t>(n)), posix::is_executable);
}

}  // namespace kavro::platform
