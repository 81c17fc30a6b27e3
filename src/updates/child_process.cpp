/*
 * Runs a program without a shell and reports how it ended and what it printed. The child's
 * standard output and error share one pipe, which run_child drains to the end before it waits for
 * the process; waiting first could hang once the pipe is full. summary_line works separately on
 * the collected text and picks one line to show.
 */
#include "updates/child_process.h"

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

// Ties the spawn actions and attributes to a scope, so that an early return from run_child still
// destroys them.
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

Expected<ChildExit> run_child(const std::vector<std::string>& command, std::size_t kept_output) {
  if (command.empty()) return Error{"could not be started: no program given"};
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error{"could not be started: " + os_error_text(errno)};
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDERR_FILENO);
  // File actions run in the order they were added, so this one must come last: closing everything
  // from 3 up any earlier could close the pipe end before it is duplicated to 1 and 2.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored SIGPIPE and a blocked-signal mask would both survive exec, so the child gets the
  // default action and an empty mask.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  // Our copy of the write end has to go before the read loop; while it is open, read never reports
  // the end of the output.
  write_end.reset();
  if (spawned != 0) return Error{"could not be started: " + os_error_text(spawned)};

  ChildExit result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      // Keeps the tail: with a limit of 8192, 8192 bytes held and 4096 new ones, the first 4096
      // are dropped.
      if (result.output.size() > kept_output) result.output.erase(0, result.output.size() - kept_output);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error{"could not be waited for: " + os_error_text(errno)};
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

std::string summary_line(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t\r");
    const auto end = line.find_last_not_of(" \t\r");
    if (start != std::string::npos) lines.push_back(line.substr(start, end - start + 1));
  }
  // The search ignores case, but the line comes back as printed. Blank lines were dropped above,
  // so the fallback is the last line with text, or an empty string.
  for (const auto& line : lines) {
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("error") != std::string::npos) return line;
  }
  return lines.empty() ? "" : lines.back();
}

}  // namespace kavro::updates
