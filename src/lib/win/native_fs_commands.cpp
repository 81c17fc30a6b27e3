// The Windows edition's file-system commands, in place of lib/native_fs_commands.cpp.
#include "lib/fs_commands.h"
#include "lib/win/fs_commands.h"
#include "platform/account.h"

namespace kavro {

FsCommands native_fs_commands() {
  FsCommands fs;
  fs.get_home_dir = [] { return windows_home_dir(platform::home_dir()); };
  fs.path_exists = [probe = platform::real_file_probe()](const std::string& path) {
    return windows_path_exists(path, probe);
  };
  return fs;
}

}  // namespace kavro
