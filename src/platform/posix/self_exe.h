#pragma once
// The POSIX backend's rule for the restart's program (platform/self_exe.h), as a plain function.
#include <string>
#include <string_view>

namespace kavro::platform::posix {

// `link_text` is what /proc/self/exe reads as; `installed` tells whether a file now stands at a path.
// "/proc/self/exe" when the link names no installed program.
std::string restart_program_path(std::string_view link_text, bool (*installed)(const std::string& path));

}  // namespace kavro::platform::posix
