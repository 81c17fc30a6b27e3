#pragma once
// File-system questions the shell policy and the file-system commands ask. Tests give their own answers.
#include <functional>
#include <string>

namespace kavro::platform {

struct FileProbe {
  std::function<bool(const std::string&)> exists;              // anything, following links
  std::function<bool(const std::string&)> is_regular_file;     // following links
  std::function<bool(const std::string&)> is_directory;        // following links
  std::function<bool(const std::string&)> is_executable_file;  // a regular file this user may run
  std::function<bool(const std::string&)> is_listed_shell;     // a line of /etc/shells
};

FileProbe real_file_probe();

}  // namespace kavro::platform
