/*
 * Holds two decisions that make no platform call of their own: the profile value and the probe are
 * passed in.
 */
#include "lib/win/fs_commands.h"

#include "pty/path_names.h"
#include "pty/win/path_names.h"

namespace kavro {

std::string windows_home_dir(const std::optional<std::string>& userprofile) {
  return userprofile ? *userprofile : std::string("C:\\");
}

bool windows_path_exists(const std::string& path, const platform::FileProbe& probe) {
  auto name = pty::windows_final_component(path);
  // The order matters: the probe is asked only after the name has matched.
  return name && pty::ascii_lower(*name) == "bash.exe" && probe.exists(path);
}

}  // namespace kavro
