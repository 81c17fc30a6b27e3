// The rules the Linux edition enforces; the Windows edition's are in win/windows_edition.cpp.
#include "platform/environment.h"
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

}  // namespace kavro::pty
