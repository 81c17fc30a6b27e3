#pragma once
// The Linux edition's install step: the system's package tool installs the downloaded package with the
// rights it needs, and the call returns once it has finished. Blocking; runs on a worker thread.
#include <filesystem>
#include <string>
#include <vector>

#include "util/expected.h"

namespace kavro::updates {

// `dpkg -i` as root, through pkexec otherwise; absolute paths, so PATH cannot choose the tool.
std::vector<std::string> package_install_command(bool running_as_root);

// Runs the command with the package appended, without a shell, and waits for it. A failure names what
// went wrong in the user's terms (a cancelled authentication, the tool's last line of output).
Status run_install_command(const std::vector<std::string>& command, const std::filesystem::path& package);

}  // namespace kavro::updates
