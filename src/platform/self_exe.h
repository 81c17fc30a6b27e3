#pragma once
// Which program a restart starts: the running program's file as installed now. After an update has replaced
// the executable, Linux's /proc/self/exe still names the old, deleted file; the restart must start the new one
// installed under the same path.
#include <string>

namespace kavro::platform {

std::string restart_program_path();

}  // namespace kavro::platform
