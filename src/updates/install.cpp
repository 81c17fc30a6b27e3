#include "updates/install.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <sstream>

#include "util/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace kavro::updates {
namespace {

using posix::os_error_text;
using posix::UniqueFd;

constexpr std::size_t kKeptOutput = 8192;

// The line that says what went wrong: the first one naming an error (dpkg ends with a list of the
// packages that failed, which says nothing), else the last one.
std::string summary_line(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t\r");
    const auto end = line.find_last_not_of(" \t\r");
    if (start != std::string::npos) lines.push_back(line.substr(start, end - start + 1));
  }
  for (const auto& line : lines) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("error") != std::string::npos) return line;
  }
  return lines.empty() ? "" : lines.back();
}

std::string with_detail(std::string text, const std::string& detail) {
  return detail.empty() ? text : text + ": " + detail;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::vector<std::string> package_install_command(bool running_as_root) {
  if (running_as_root) return {"/usr/bin/dpkg", "-i"};
  return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i"};
}

Status run_install_command(const std::vector<std::string>& command, const std::filesystem::path& package) {
  if (command.empty()) return Error{"No package installer is configured"};
  std::vector<std::string> args = command;
  args.push_back(package.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"The package installer could not be started: " + os_error_text(errno)};
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  // The child gets the installer's output pipe and nothing else of ours: no terminal, no window socket.
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  write_end.reset();
  if (spawned != 0) {
    return Error{"The package installer " + command.front() + " could not be started: " + os_error_text(spawned)};
  }

  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      if (output.size() > kKeptOutput) output.erase(0, output.size() - kKeptOutput);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{"The package installer could not be waited for: " + os_error_text(errno)};
  }

  if (WIFSIGNALED(status)) {
    return Error{"The package installer was ended by signal " + std::to_string(WTERMSIG(status))};
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return ok_status();
  const std::string detail = summary_line(output);
  if (std::filesystem::path(command.front()).filename() == "pkexec") {
    // pkexec's own codes: 126 the dialog was dismissed, 127 not authorised or no agent to ask.
    if (code == 126) return Error{"The authentication was cancelled"};
    if (code == 127) return Error{with_detail("The authentication failed", detail)};
  }
  return Error{with_detail("The package installer failed with exit status " + std::to_string(code), detail)};
}

}  // namespace kavro::updates
