#pragma once
// What may be started, and the environment a shell gets: the Linux edition's rules. The Windows table is
// in win/shell_policy.h; both are plain rules over strings and file-system answers, checked on any machine.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_probe.h"
#include "util/expected.h"

namespace kavro::pty {

// On success, the shell name (the final path component).
Expected<std::string> check_linux_shell(const std::string& program, const std::vector<std::string>& args,
                                        const platform::FileProbe& probe);

// The policy this edition enforces (linux_edition.cpp or win/windows_edition.cpp, chosen at build time).
Expected<std::string> check_shell(const std::string& program, const std::vector<std::string>& args,
                                  const platform::FileProbe& probe);
// The file an allowed program starts from: a path as given, a bare name found on the PATH of `env` (its
// absolute entries only, so nothing depends on the host's own directory); nothing when it is not found.
std::optional<std::string> locate_shell(const std::string& program, const std::vector<std::string>& env,
                                        const platform::FileProbe& probe);

// The refusals, worded alike on every edition.
Error program_not_allowed(const std::string& program);
Error program_path_not_allowed(const std::string& program);
Error args_not_allowed(const std::string& shell);

// The variables every shell gets set, whatever the edition.
std::map<std::string, std::string> terminal_environment();
// The variables no shell gets: NO_COLOR, and the marks a desktop gives one launch of the program (startup
// notification, activation token, the launching desktop file), which would mislead what a shell starts.
std::vector<std::string> variables_withheld_from_shells();
const std::vector<std::string>& desktop_launch_markers();
// The variables this edition sets for a shell of that name.
std::map<std::string, std::string> shell_environment(const std::string& shell_name);

// An empty cwd means "none"; any other must name an existing directory.
Status check_working_directory(const std::string& cwd, const platform::FileProbe& probe);

struct CatalogueShell {
  std::string key;
  std::string label;
  std::string program;
  std::vector<std::string> accepted_args;
};

// The Linux catalogue, in the order the interface lists it.
const std::vector<CatalogueShell>& linux_shell_catalogue();

}  // namespace kavro::pty

namespace kavro::pty {

// The first executable named `name` on a PATH-style list, or nothing.
std::optional<std::string> find_on_path(const std::string& name, const std::string& path_list,
                                        const platform::FileProbe& probe);

struct ShellOffer {
  std::vector<CatalogueShell> shells;  // the catalogue shells found on PATH, in catalogue order
  std::optional<std::string> login_shell;  // key of the account's login shell when it is among them
};

// `login_shell_path` is the account's login shell as the password database gives it.
ShellOffer offered_shells(const std::string& path_list, const std::string& login_shell_path,
                          const platform::FileProbe& probe);

// The shell started when nothing else decides: the login shell when the offer lists it, else the first; none
// from an empty offer. The page applies the same rule to the offer it is sent (shared/default_shell_cases.json
// holds both to the same cases).
const CatalogueShell* default_shell(const ShellOffer& offer);

}  // namespace kavro::pty
