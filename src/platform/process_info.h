#pragma once
// What the operating system tells of a started process and of the machine, beyond the pseudo terminal.
#include <optional>
#include <string>

#include "platform/pseudo_terminal.h"
#include "util/expected.h"

namespace kavro::platform {

// The process's current directory; nullopt when it no longer exists under the name the system gives (it
// was removed while the process was in it). An error when it cannot be read (the process has ended).
Expected<std::optional<std::string>> current_directory(const ProcessHandle& process);

// The command name of a running process (as `ps -o comm` shows it, at most 15 bytes on Linux); an error
// once it has ended.
Expected<std::string> process_name(std::int64_t pid);

// The machine's name, as shells report it in the host part of their directory URLs.
std::string host_name();

}  // namespace kavro::platform
