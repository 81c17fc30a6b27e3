#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_probe.h"
#include "pty/shell_policy.h"
#include "util/expected.h"

namespace kavro::pty {

// What may be started on Windows. On success, the shell name: the final path component, lower-cased.
Expected<std::string> check_windows_shell(const std::string& program, const std::vector<std::string>& args,
                                          const platform::FileProbe& probe);

// A bare program name searched on a Windows PATH (";"-separated, quotes around an entry allowed): the
// first regular file `dir\name` in an absolute entry, or `dir\name.exe` for a name without an extension
// (bash). Relative entries are skipped, so the host's own directory never decides which program starts.
std::optional<std::string> find_on_windows_path(const std::string& name, const std::string& path_list,
                                                const platform::FileProbe& probe);

// The variables a Windows shell gets set.
std::map<std::string, std::string> windows_shell_environment(const std::string& shell_name);

}  // namespace kavro::pty
