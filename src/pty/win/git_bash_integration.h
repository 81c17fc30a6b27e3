#pragma once
// Shell integration for Git Bash on Windows: the same bash start-up files as on Linux, found through the
// path MSYS gives the integration folder. Pure rules; writing the folder is the edition's.
#include <optional>
#include <string>
#include <vector>

#include "pty/shell_integration.h"

namespace kavro::pty {

// A drive-letter path ("C:\Users\ana" or "C:/Users/ana") as MSYS reads it ("/c/Users/ana"); nothing for a
// path it cannot name that way (relative, UNC, device, or holding a character bash code cannot quote).
std::optional<std::string> msys_path(const std::string& windows_path);

// How Git Bash (`shell_name` "bash.exe", as the Windows policy names it) starts with integration from the
// folder at that Windows path; nothing for another shell, a folder MSYS cannot name, or arguments that ask
// for no start-up files.
std::optional<IntegratedLaunch> git_bash_integrated_launch(const std::string& shell_name,
                                                           const std::vector<std::string>& args,
                                                           const std::string& windows_folder,
                                                           const std::vector<std::string>& env);

}  // namespace kavro::pty
