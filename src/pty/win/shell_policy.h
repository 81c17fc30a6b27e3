#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/file_probe.h"
#include "pty/shell_policy.h"
#include "util/expected.h"

namespace kavro::pty {

// What may be started on Windows. On success, the shell name: the final path component, lower-cased.
Expected<std::string> check_windows_shell(const std::string& program, const std::vector<std::string>& args,
                                          const platform::FileProbe& probe);

// The variables a Windows shell gets set.
std::map<std::string, std::string> windows_shell_environment(const std::string& shell_name);

}  // namespace kavro::pty
