// What shell integration costs a shell's start: the time from starting bash, zsh and fish on a pseudo
// terminal to their first prompt, as the product starts them and without the integration, in a home of
// their own with a usual rc file (Debian's skeleton .bashrc; a .zshrc and a config.fish that set a prompt).
// Prints the medians of 15 runs after 3 warm-ups, and their ratio. Shells that are not installed are skipped.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "pty/shell_integration.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWarmUps = 3;
constexpr int kRuns = 15;
// Every prompt below prints this; with integration it sits between the shell's OSC 133 marks.
constexpr const char* kReady = "[ready]";

struct Shell {
  std::string name;
  std::string rc_path;  // relative to the home
  std::string rc_text;
};

std::vector<Shell> shells() {
  std::string bashrc;
  std::ifstream skel("/etc/skel/.bashrc");
  for (std::string line; std::getline(skel, line);) bashrc += line + "\n";
  return {
      {"bash", ".bashrc", bashrc + "\nPS1='[ready]\\$ '\n"},
      // Without a .zshrc, zsh stops in its first-run menu.
      {"zsh", ".zshrc", "autoload -Uz compinit && compinit -u\nHISTFILE=~/.zsh_history\nPROMPT='[ready]%# '\n"},
      {"fish", ".config/fish/config.fish", "function fish_prompt\n  echo -n '[ready]> '\nend\n"},
  };
}

std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path == nullptr ? "/usr/bin:/bin" : path;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    fs::path candidate = fs::path(list.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

struct Start {
  // Milliseconds from the fork to the first prompt; negative when none came within 10 s.
  double ms = -1;
  // Whether the shell reported itself (OSC 133 or OSC 7) by then.
  bool reported = false;
};

Start first_prompt(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  int master = -1;
  const auto start = Clock::now();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  Start result;
  if (pid < 0) return result;
  std::string seen;
  const auto deadline = start + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(kReady) != std::string::npos) {
      result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      result.reported = seen.find("\x1b]133;") != std::string::npos || seen.find("\x1b]7;") != std::string::npos;
      break;
    }
  }
  ::kill(pid, SIGKILL);
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const fs::path home = fs::temp_directory_path() / ("kavro-shell-startup-" + std::to_string(::getpid()));
  int failures = 0;
  for (const auto& shell : shells()) {
    auto program = on_path(shell.name);
    if (!program) {
      std::printf("%s: not installed, skipped\n", shell.name.c_str());
      continue;
    }
    fs::remove_all(home);
    fs::create_directories((home / shell.rc_path).parent_path());
    std::ofstream(home / shell.rc_path) << shell.rc_text;
    auto env = kavro::platform::without_variables(
        kavro::platform::current_environment(),
        {"HOME", "ZDOTDIR", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "PROMPT_COMMAND", "PS1"});
    env.push_back("HOME=" + home.string());
    env.push_back("TERM=xterm-256color");
    const std::vector<std::string> args;
    auto launch = kavro::pty::edition_integrated_launch(shell.name, args, env);
    if (!launch) {
      std::printf("%s: no integration to measure\n", shell.name.c_str());
      ++failures;
      continue;
    }
    auto integrated_env = kavro::platform::without_variables(env, [&] {
      std::vector<std::string> names;
      for (const auto& [name, value] : launch->env_set) names.push_back(name);
      return names;
    }());
    for (const auto& [name, value] : launch->env_set) integrated_env.push_back(name + "=" + value);

    std::map<std::string, std::vector<double>> times;
    for (int run = 0; run < kWarmUps + kRuns; ++run) {
      // Alternated, so that a change in the machine's load falls on both alike.
      const Start plain = first_prompt(*program, args, env);
      const Start with = first_prompt(*program, launch->args, integrated_env);
      if (plain.ms < 0 || with.ms < 0 || !with.reported) {
        std::printf("%s: %s\n", shell.name.c_str(), with.ms >= 0 && plain.ms >= 0 ? "no report with integration" : "no prompt within 10 s");
        ++failures;
        break;
      }
      if (run < kWarmUps) continue;
      times["plain"].push_back(plain.ms);
      times["integrated"].push_back(with.ms);
    }
    if (times["plain"].size() != kRuns) continue;
    const double plain = median(times["plain"]);
    const double with = median(times["integrated"]);
    std::printf("%s: first prompt %.1f ms without integration, %.1f ms with it (x%.2f)\n", shell.name.c_str(), plain,
                with, with / plain);
  }
  fs::remove_all(home);
  return failures == 0 ? 0 : 1;
}
