// The Windows allow-list: plain rules over strings and file-system answers, checked on any machine. A
// Windows edition enforces them in place of the Linux catalogue (shell_policy.cpp).
#include "pty/win/shell_policy.h"

#include <algorithm>
#include <set>

#include "pty/path_names.h"
#include "pty/win/path_names.h"

namespace kavro::pty {
namespace {

bool all_in(const std::vector<std::string>& args, const std::set<std::string>& allowed) {
  return std::all_of(args.begin(), args.end(), [&](const std::string& a) { return allowed.count(a) != 0; });
}

bool windows_args_ok(const std::string& shell, const std::vector<std::string>& args) {
  // Every shell may start without arguments; for cmd.exe this is the only accepted form.
  if (args.empty()) return true;
  if (shell == "bash" || shell == "bash.exe") return all_in(args, {"-i", "-l", "--login", "--norc", "--noprofile"});
  if (shell == "cmd.exe") return false;
  if (shell == "powershell.exe" || shell == "pwsh.exe") return all_in(args, {"-NoLogo", "-NoProfile"});
  if (shell == "wsl.exe") {
    // Arguments are read as option and value pairs, so an odd count leaves an option without its
    // value. Only the even positions are compared with the option names: in -d Ubuntu -u me, those
    // are -d and -u.
    if (args.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < args.size(); i += 2) {
      if (args[i] != "--cd" && args[i] != "-d" && args[i] != "-u") return false;
    }
    return true;
  }
  // Refuses arguments for a name that has no rule above, so a shell added to the names in
  // check_windows_shell takes none until it gets one here.
  return false;
}

}  // namespace

Expected<std::string> check_windows_shell(const std::string& program, const std::vector<std::string>& args,
                                          const platform::FileProbe& probe) {
  static const std::set<std::string> names{"bash", "bash.exe", "cmd.exe", "powershell.exe", "pwsh.exe", "wsl.exe"};
  auto final = windows_final_component(program);
  if (!final) return program_not_allowed(program);
  // Windows file names ignore case, so BASH.EXE becomes bash.exe before the lookup. The names in
  // the set, and those compared in windows_args_ok, must therefore be lower-case.
  std::string shell = ascii_lower(*final);
  if (names.count(shell) == 0) return program_not_allowed(program);

  if (program.find_first_of("\\/") != std::string::npos) {
    // With a separator in it, only an absolute path to an existing bash.exe passes; the other
    // shells are refused when given by path.
    if (shell != "bash.exe" || !windows_is_absolute(program) || !probe.is_regular_file(program)) {
      return program_path_not_allowed(program);
    }
  }
  if (!windows_args_ok(shell, args)) return args_not_allowed(shell);
  return shell;
}

std::optional<std::string> find_on_windows_path(const std::string& name, const std::string& path_list,
                                                const platform::FileProbe& probe) {
  std::vector<std::string> names{name};
  // Both spellings are tried in one directory before the next, so an earlier entry wins whichever
  // spelling it holds.
  if (name.find('.') == std::string::npos) names.push_back(name + ".exe");
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(';', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    // Advanced before the entry is examined, because the continue below would otherwise repeat the
    // same entry forever.
    start = end + 1;
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // quoted empty entry becomes empty here and is skipped next.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty() || !windows_is_absolute(dir)) continue;
    const bool ends_in_separator = dir.back() == '\\' || dir.back() == '/';
    for (const auto& n : names) {
      std::string candidate = dir + (ends_in_separator ? "" : "\\") + n;
      if (probe.is_regular_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::map<std::string, std::string> windows_shell_environment(const std::string& shell_name) {
  // A fresh map, so the addition for WSL does not reach other shells. The name is compared exactly
  // and must be in the lower-case form that check_windows_shell returns.
  auto env = terminal_environment();
  // These three reach the Linux side of WSL only when WSLENV names them.
  if (shell_name == "wsl.exe") env["WSLENV"] = "TERM/u:COLORTERM/u:FORCE_COLOR/u";
  return env;
}

}  // namespace kavro::pty
