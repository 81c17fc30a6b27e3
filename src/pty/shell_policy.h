#pragma once
// What may be started. The Windows table and the Linux catalogue are both plain rules over strings and
// file-system answers, so each can be checked on any machine; the build picks the one it enforces.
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
