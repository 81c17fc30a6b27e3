/*
 * Builds what is needed to start an update installer, the argument list for an NSIS executable or
 * the whole msiexec command for an MSI package, passing the program's own arguments as separate
 * elements in the first case and as one quoted property in the second.
 */
#include "updates/windows_installer.h"

namespace kavro::updates {

std::vector<std::string> nsis_update_args(WindowsInstallMode mode, const std::vector<std::string>& program_args) {
  std::vector<std::string> args;
  switch (mode) {
    case WindowsInstallMode::kPassive:
      args = {"/P", "/R"};
      break;
    case WindowsInstallMode::kQuiet:
      args = {"/S", "/R"};
      break;
    case WindowsInstallMode::kBasicUi:
      break;
  }
  args.emplace_back("/UPDATE");
  args.emplace_back("/ARGS");
  args.insert(args.end(), program_args.begin(), program_args.end());
  return args;
}

CommandLine msiexec_update_command(std::string_view system_root, std::string_view package_path,
                                   WindowsInstallMode mode, const std::vector<std::string>& program_args) {
  const char* mode_flag = mode == WindowsInstallMode::kPassive ? "/passive"
                          : mode == WindowsInstallMode::kQuiet ? "/quiet"
                                                               : "/qb+";
  std::string joined;
  for (const auto& a : program_args) {
    // An empty argument is quoted to two quote characters, so joined is empty only before the
    // first argument.
    if (!joined.empty()) joined += ' ';
    joined += quote_windows_arg(a);
  }
  // Inside an MSI property value a double quote is written twice.
  std::string property = "LAUNCHAPPARGS=\"";
  // The argument a b was quoted to "a b" above and ends up as LAUNCHAPPARGS="""a b""".
  for (char c : joined) property += c == '"' ? std::string("\"\"") : std::string(1, c);
  property += '"';
  return CommandLine{std::string(system_root) + "\\System32\\msiexec.exe",
                     {"/i", std::string(package_path), mode_flag, "/promptrestart", "AUTOLAUNCHAPP=True", property}};
}

}  // namespace kavro::updates
