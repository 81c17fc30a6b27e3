/*
 * Chooses the command that installs a package, runs it through run_child and turns the outcome
 * into a status. Failure to start, death by signal and a non-zero exit are told apart in that
 * order, since the exit code means something only after a normal end.
 */
#include "updates/install.h"

#include "updates/child_process.h"

namespace kavro::updates {
namespace {

std::string with_detail(std::string text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

}  // namespace

std::vector<std::string> package_install_command(bool running_as_root) {
  if (running_as_root) return {"/usr/bin/dpkg", "-i"};
  return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i"};
}

Status run_install_command(const std::vector<std::string>& command, const std::filesystem::path& package) {
  if (command.empty()) return Error{"No package installer is configured"};
  std::vector<std::string> argv = command;
  argv.push_back(package.string());
  auto ran = run_child(argv);
  // run_child's error begins with "could not be ...", so it continues this sentence.
  if (!ran) return Error{"The package installer " + command.front() + " " + ran.error()};
  if (ran->signal != 0) return Error{"The package installer was ended by signal " + std::to_string(ran->signal)};
  const int code = ran->exit_code;
  if (code == 0) return ok_status();
  const std::string detail = summary_line(ran->output);
  // Only the file name counts, so any path to pkexec matches. For another command 126 and 127 are
  // reported as ordinary exit codes.
  if (std::filesystem::path(command.front()).filename() == "pkexec") {
    // pkexec's own codes: 126 the dialog was dismissed, 127 not authorised or no agent to ask.
    if (code == 126) return Error{"The authentication was cancelled"};
    if (code == 127) return Error{with_detail("The authentication failed", detail)};
  }
  return Error{with_detail("The package installer failed with exit status " + std::to_string(code), detail)};
}

}  // namespace kavro::updates
