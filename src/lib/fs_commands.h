#pragma once
// The two file-system commands. Their Windows rules are kept as pure functions beside the Linux ones so
// that a Windows backend only adds the platform calls.
#include <functional>
#include <optional>
#include <string>

#include "platform/file_probe.h"

namespace kavro {

// USERPROFILE as it is (also empty); "C:\" when unset or not valid text (nullopt).
std::string windows_home_dir(const std::optional<std::string>& userprofile);

// True only when the final component is "bash.exe" (ASCII case ignored) and something exists at path.
// It serves the search for Git Bash alone and cannot be used to probe other paths.
bool windows_path_exists(const std::string& path, const platform::FileProbe& probe);
bool linux_path_exists(const std::string& path, const platform::FileProbe& probe);

struct FsCommands {
  std::function<std::string()> get_home_dir;
  std::function<bool(const std::string&)> path_exists;
};

// The commands of the edition being built, over the real file system and environment.
FsCommands native_fs_commands();

}  // namespace kavro
