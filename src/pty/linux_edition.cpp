// The rules the Linux edition enforces; the Windows edition's are in win/windows_edition.cpp.
#include "platform/environment.h"
#include "platform/private_folder.h"
#include "pty/pty_manager.h"
#include "pty/shell_integration.h"
#include "pty/shell_policy.h"

namespace kavro::pty {

Expected<std::string> check_shell(const std::string& program, const std::vector<std::string>& args,
                                  const platform::FileProbe& probe) {
  return check_linux_shell(program, args, probe);
}

std::map<std::string, std::string> shell_environment(const std::string& /*shell_name*/) {
  return terminal_environment();
}

std::optional<std::string> locate_shell(const std::string& program, const std::vector<std::string>& env,
                                        const platform::FileProbe& probe) {
  if (program.find('/') != std::string::npos) return program;
  return find_on_path(program, platform::variable(env, "PATH").value_or(""), probe);
}

namespace {

// Written once per process; when it cannot be, shells start as they would without integration.
const std::optional<std::string>& integration_folder() {
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& script : integration_scripts()) files.emplace_back(script.path, script.text);
    auto written = platform::write_private_folder("shell-integration", files);
    if (written) return *written;
    write_stderr_line("pty: shell integration is off: " + written.error());
    return std::nullopt;
  }();
  return folder;
}

}  // namespace

std::optional<IntegratedLaunch> edition_integrated_launch(const std::string& shell_name,
                                                          const std::vector<std::string>& args,
                                                          const std::vector<std::string>& env) {
  if (shell_name != "bash" && shell_name != "zsh" && shell_name != "fish") return std::nullopt;
  const auto& folder = integration_folder();
  if (!folder) return std::nullopt;
  return integrated_launch(shell_name, args, *folder, env);
}

}  // namespace kavro::pty
