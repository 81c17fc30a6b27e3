/*
 * Answers each question from the file system at the moment of the call and caches nothing, so an
 * answer can be outdated by the time it is used.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/file_probe.h"

namespace kavro::platform {
namespace {

bool stat_mode(const std::string& path, mode_t& mode) {
  struct stat st {};
  // Any failure counts as no, be it a missing file, a dangling link or a folder that may not be
  // searched.
  if (::stat(path.c_str(), &st) != 0) return false;
  mode = st.st_mode;
  return true;
}

bool listed_in_etc_shells(const std::string& path) {
  std::ifstream in("/etc/shells");
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of a CRLF line, which would otherwise spoil the exact comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == path) return true;
  }
  return false;
}

}  // namespace

FileProbe real_file_probe() {
  FileProbe p;
  p.exists = [](const std::string& path) {
    mode_t m = 0;
    return stat_mode(path, m);
  };
  p.is_regular_file = [](const std::string& path) {
    mode_t m = 0;
    return stat_mode(path, m) && S_ISREG(m);
  };
  p.is_directory = [](const std::string& path) {
    mode_t m = 0;
    return stat_mode(path, m) && S_ISDIR(m);
  };
  p.is_executable_file = [](const std::string& path) {
    mode_t m = 0;
    // The regular-file test is needed because folders usually carry execute permission too.
    return stat_mode(path, m) && S_ISREG(m) && ::access(path.c_str(), X_OK) == 0;
  };
  p.is_listed_shell = listed_in_etc_shells;
  return p;
}

}  // namespace kavro::platform
