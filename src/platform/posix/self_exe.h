#pragma once
// Which program a restart starts. After an update has replaced the executable, /proc/self/exe still
// names the old, deleted file; the restart must start the new one installed under the same path.
#include <string>
#include <string_view>

namespace kavro::platform::posix {

// `link_text` is what /proc/self/exe reads as; `installed` tells whether a file now stands at a path.
std::string restart_program_path(std::string_view link_text, bool (*installed)(const std::string& path));

// The path of the running program as installed now; "/proc/self/exe" when it cannot be read.
std::string restart_program_path();

}  // namespace kavro::platform::posix
