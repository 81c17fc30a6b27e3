// The rules the Windows edition enforces, in place of linux_edition.cpp.
#include "platform/environment.h"
#include "platform/win/environment.h"
#include "pty/shell_integration.h"
#include "pty/shell_policy.h"
#include "pty/win/shell_policy.h"

namespace kavro::pty {

Expected<std::string> check_shell(const std::string& program, const std::vector<std::string>& args,
                                  const platform::FileProbe& probe) {
  return check_windows_shell(program, args, probe);
}

std::map<std::string, std::string> shell_environment(const std::string& shell_name) {
  return windows_shell_environment(shell_name);
}

std::optional<std::string> locate_shell(const std::string& program, const std::vector<std::string>& env,
                                        const platform::FileProbe& probe) {
  if (program.find_first_of("\\/") != std::string::npos) return program;
  // The PATH the shell itself will see: a shell installed since the host started is found.
  const auto fresh = platform::win::refreshed_from_registry(env);
  return find_on_windows_path(program, platform::variable(fresh, "PATH").value_or(""), probe);
}

std::optional<IntegratedLaunch> edition_integrated_launch(const std::string& /*shell_name*/,
                                                          const std::vector<std::string>& /*args*/,
                                                          const std::vector<std::string>& /*env*/) {
  return std::nullopt;
}

}  // namespace kavro::pty
