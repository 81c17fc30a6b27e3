#include "lib/fs_commands.h"

#include "platform/posix/home_dir.h"
#include "pty/path_names.h"

namespace kavro {

bool linux_path_exists(const std::string& path, const platform::FileProbe& probe) {
  auto name = pty::posix_final_component(path);
  return name && pty::ascii_lower(*name) == "bash.exe" && probe.exists(path);
}

FsCommands native_fs_commands() {
  FsCommands fs;
  fs.get_home_dir = [] { return platform::posix::home_dir(); };
  fs.path_exists = [probe = platform::real_file_probe()](const std::string& path) {
    return linux_path_exists(path, probe);
  };
  return fs;
}

}  // namespace kavro
