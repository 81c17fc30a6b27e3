// The Linux edition's file-system commands; the Windows edition's are in win/native_fs_commands.cpp.
#include "lib/fs_commands.h"
#include "platform/account.h"

namespace kavro {

FsCommands native_fs_commands() {
  FsCommands fs;
  fs.get_home_dir = [] { return platform::home_dir().value_or("/"); };
  fs.path_exists = [probe = platform::real_file_probe()](const std::string& path) {
    return linux_path_exists(path, probe);
  };
  return fs;
}

}  // namespace kavro
