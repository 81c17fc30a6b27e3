#pragma once
// What may be started. The Windows table and the Linux catalogue are both plain rules over strings and
// file-system answers, so each can be checked on any machine; the build picks the one it enforces.
#include <optional>
#include <string>
#include <vector>

#include "platform/file_probe.h"
#include "util/expected.h"

namespace kavro::pty {

// On success, the shell name (the final path component; lower-cased on Windows).
Expected<std::string> check_windows_shell(const std::string& program, const std::vector<std::string>& args,
                                          const platform::FileProbe& probe);
Expected<std::string> check_linux_shell(const std::string& program, const std::vector<std::string>& args,
                                        const platform::FileProbe& probe);

// The policy of the edition being built.
Expected<std::string> check_shell(const std::string& program, const std::vector<std::string>& args,
                                  const platform::FileProbe& probe);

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

}  // namespace kavro::pty
