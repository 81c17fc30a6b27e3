#pragma once
// How the Windows edition starts its installers. Plain logic, kept and tested here so that a Windows
// backend only adds the call that starts the process.
#include <string>
#include <string_view>
#include <vector>

#include "util/windows_args.h"

namespace kavro::updates {

enum class WindowsInstallMode { kPassive, kQuiet, kBasicUi };

struct CommandLine {
  std::string program;
  std::vector<std::string> args;
};

// NSIS installer (".exe"): the mode's flags, "/UPDATE", "/ARGS" and then the program's own arguments.
std::vector<std::string> nsis_update_args(WindowsInstallMode mode, const std::vector<std::string>& program_args);

// Windows Installer package (".msi") through the system's msiexec.
CommandLine msiexec_update_command(std::string_view system_root, std::string_view package_path,
                                   WindowsInstallMode mode, const std::vector<std::string>& program_args);

}  // namespace kavro::updates
