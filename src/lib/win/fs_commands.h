#pragma once
// The Windows rules of the two file-system commands, as plain functions checked on any machine; a Windows
// edition binds them to its platform calls in place of the Linux ones (lib/fs_commands.h).
#include <optional>
#include <string>

#include "platform/file_probe.h"

namespace kavro {

// USERPROFILE as it is (also empty); "C:\" when unset or not valid text (nullopt).
std::string windows_home_dir(const std::optional<std::string>& userprofile);

// True only when the final component is "bash.exe" (ASCII case ignored) and something exists at path.
// It serves the search for Git Bash alone and cannot be used to probe other paths.
bool windows_path_exists(const std::string& path, const platform::FileProbe& probe);

}  // namespace kavro
