/*
 * Holds the Linux rules for starting a shell: which program and arguments pass, what is set or
 * withheld in its environment, and which shells to offer. The check and the offer read the same
 * catalogue, so an offered shell is one the check knows by name. File-system questions go through
 * the probe passed in, and nothing is started here. For the offer, find_on_path filters the
 * catalogue, offered_shells marks the login shell and default_shell picks from the result.
 */
#include "pty/shell_policy.h"

#include <algorithm>
#include <set>

#include "pty/path_names.h"

namespace kavro::pty {
namespace {

// "-il" is "-i -l" to these shells: a cluster is taken when each of its letters is an accepted option alone.
bool accepted_cluster(const std::string& arg, const std::set<std::string>& allowed) {
  // The length test also keeps out a lone "-", whose empty run of letters would satisfy all_of. A
  // long option such as "--login" passes only by exact match. With "-i" and "-l" accepted, "-il"
  // passes and "-ic" does not.
  if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return false;
  return std::all_of(arg.begin() + 1, arg.end(), [&](char letter) { return allowed.count(std::string{'-', letter}) != 0; });
}

// Each argument must be a listed option by itself, so a script name or "-c" is refused; an empty
// list passes.
bool all_in(const std::vector<std::string>& args, const std::set<std::string>& allowed) {
  return std::all_of(args.begin(), args.end(),
                     [&](const std::string& a) { return allowed.count(a) != 0 || accepted_cluster(a, allowed); });
}

}  // namespace

Error program_not_allowed(const std::string& program) { return Error{"program not allowed: " + program}; }
Error program_path_not_allowed(const std::string& program) { return Error{"program path not allowed: " + program}; }
Error args_not_allowed(const std::string& shell) { return Error{"args not allowed for " + shell}; }

const std::vector<CatalogueShell>& linux_shell_catalogue() {
  // The order counts: offered_shells keeps it and default_shell falls back to the first shell
  // found, so bash comes before zsh when no login shell decides.
  static const std::vector<CatalogueShell> catalogue{
      {"bash", "Bash", "bash", {"-i", "-l", "--login", "--norc", "--noprofile"}},
      {"zsh", "Zsh", "zsh", {"-i", "-l", "--login"}},
      {"fish", "Fish", "fish", {"-i", "-l", "--login", "--no-config"}},
      {"pwsh", "PowerShell", "pwsh", {"-NoLogo", "-NoProfile"}},
      {"sh", "sh", "sh", {"-i", "-l"}},
  };
  return catalogue;
}

Expected<std::string> check_linux_shell(const std::string& program, const std::vector<std::string>& args,
                                        const platform::FileProbe& probe) {
  // File names are case-sensitive here, so the shell name is compared as it stands.
  auto final = posix_final_component(program);
  const auto& catalogue = linux_shell_catalogue();
  auto entry = std::find_if(catalogue.begin(), catalogue.end(),
                            [&](const CatalogueShell& s) { return final && s.program == *final; });
  if (entry == catalogue.end()) return program_not_allowed(program);

  if (program.find('/') != std::string::npos) {
    // A path must be absolute, a listed shell and executable, so "bin/bash" fails on its first
    // character. A bare name skips these tests and is not looked up here.
    if (program.front() != '/' || !probe.is_listed_shell(program) || !probe.is_executable_file(program)) {
      return program_path_not_allowed(program);
    }
  }
  std::set<std::string> accepted(entry->accepted_args.begin(), entry->accepted_args.end());
  if (!all_in(args, accepted)) return args_not_allowed(entry->program);
  return entry->program;
}

std::map<std::string, std::string> terminal_environment() {
  return {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"FORCE_COLOR", "3"}};
}

const std::vector<std::string>& desktop_launch_markers() {
  static const std::vector<std::string> markers{"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN",
                                                "GIO_LAUNCHED_DESKTOP_FILE", "GIO_LAUNCHED_DESKTOP_FILE_PID"};
  return markers;
}

std::vector<std::string> variables_withheld_from_shells() {
  std::vector<std::string> names{"NO_COLOR"};
  names.insert(names.end(), desktop_launch_markers().begin(), desktop_launch_markers().end());
  return names;
}

Status check_working_directory(const std::string& cwd, const platform::FileProbe& probe) {
  if (cwd.empty() || probe.is_directory(cwd)) return ok_status();
  return Error{"directory does not exist: " + cwd};
}

}  // namespace kavro::pty

namespace kavro::pty {

std::optional<std::string> find_on_path(const std::string& name, const std::string& path_list,
                                        const platform::FileProbe& probe) {
  std::size_t start = 0;
  // "/usr/bin:/bin" has 13 characters: its entries start at 0 and 9, then start becomes 14 and the
  // loop ends. An empty list gives one empty entry, which is skipped.
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    // Only absolute entries: an empty or relative entry would depend on the host's working directory.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
      if (probe.is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

ShellOffer offered_shells(const std::string& path_list, const std::string& login_shell_path,
                          const platform::FileProbe& probe) {
  ShellOffer offer;
  for (const auto& shell : linux_shell_catalogue()) {
    if (find_on_path(shell.program, path_list, probe)) offer.shells.push_back(shell);
  }
  auto login = posix_final_component(login_shell_path);
  for (const auto& shell : offer.shells) {
    // Only the final name is compared, so /usr/bin/zsh matches a zsh found in another directory; a
    // login shell outside the offer leaves login_shell empty.
    if (login && *login == shell.program) offer.login_shell = shell.key;
  }
  return offer;
}

// The result points into the offer's own vector, so it holds only while that offer lives
// unchanged.
const CatalogueShell* default_shell(const ShellOffer& offer) {
  for (const auto& shell : offer.shells) {
    if (offer.login_shell && shell.key == *offer.login_shell) return &shell;
  }
  return offer.shells.empty() ? nullptr : &offer.shells.front();
}

}  // namespace kavro::pty
