/*
 * Says whether a path ending in bash.exe, in any letter case, exists; probes no others.
 */
#include "lib/fs_commands.h"

#include "pty/path_names.h"

namespace kavro {

bool linux_path_exists(const std::string& path, const platform::FileProbe& probe) {
  auto name = pty::posix_final_component(path);
  return name && pty::ascii_lower(*name) == "bash.exe" && probe.exists(path);
}

}  // namespace kavro
