#pragma once
// Running a helper program (the package tool, its reader) without a shell and collecting what it prints.
// Blocking; runs on the calling (worker) thread.
#include <cstddef>
#include <string>
#include <vector>

#include "util/expected.h"

namespace kavro::updates {

struct ChildExit {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string output;  // standard output and error together, at most the last `kept_output` bytes
};

// The child gets /dev/null as input, one pipe for its output and nothing else of ours: no terminal, no
// window socket. The error names what failed ("could not be started: No such file or directory").
Expected<ChildExit> run_child(const std::vector<std::string>& argv, std::size_t kept_output = 8192);

// The line of a tool's output that says what went wrong: the first one naming an error (dpkg ends with a
// list of the packages that failed, which says nothing), else the last one; trimmed.
std::string summary_line(const std::string& output);

}  // namespace kavro::updates
