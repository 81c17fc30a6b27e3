#pragma once
// The two file-system commands of the Linux edition. Their Windows rules are in win/fs_commands.h, so that
// a Windows backend only adds the platform calls.
#include <functional>
#include <string>

#include "platform/file_probe.h"

namespace kavro {

// The Linux edition's path_exists: as Windows' rule (win/fs_commands.h), by POSIX path rules.
bool linux_path_exists(const std::string& path, const platform::FileProbe& probe);

struct FsCommands {
  std::function<std::string()> get_home_dir;
  std::function<bool(const std::string&)> path_exists;
};

// The commands of the edition being built, over the real file system and environment.
FsCommands native_fs_commands();

}  // namespace kavro
