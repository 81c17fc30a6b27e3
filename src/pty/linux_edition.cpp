// The rules the Linux edition enforces; the Windows edition's are in win/windows_edition.cpp.
#include <cstdint>
#include <cstdio>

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
  // A name with a slash anywhere in it, such as ./zsh or /bin/bash, is returned as given, without
  // a search or a probe.
  if (program.find('/') != std::string::npos) return program;
  // An environment without a PATH entry makes the search run on an empty list instead of failing
  // here.
  return find_on_path(program, platform::variable(env, "PATH").value_or(""), probe);
}

namespace {

// The folder is named after its scripts: another build running beside this one (a test run, the copy
// an update left running) writes its own scripts into its own folder instead of replacing ours under
// shells that are about to read them.
std::string folder_name(const std::vector<std::pair<std::string, std::string>>& files) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  const auto mix = [&hash](const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    hash = (hash ^ 0xffU) * 1099511628211ULL;  // ends each part, so "ab"+"c" differs from "a"+"bc"
  };
  for (const auto& [path, text] : files) {
    mix(path);
    mix(text);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("shell-integration-") + hex;
}

// Written once per process; when it cannot be, shells start as they would without integration.
const std::optional<std::string>& integration_folder() {
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& script : integration_scripts()) files.emplace_back(script.path, script.text);
    auto written = platform::write_private_folder(folder_name(files), files);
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
