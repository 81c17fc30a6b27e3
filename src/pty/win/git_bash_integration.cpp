/*
 * Turns a Windows folder path into its MSYS form and passes it to the shared bash launch rules,
 * giving nothing when the shell is not bash or the folder has no such form.
 */
#include "pty/win/git_bash_integration.h"

namespace kavro::pty {

std::optional<std::string> msys_path(const std::string& windows_path) {
  if (windows_path.size() < 3 || windows_path[1] != ':' || (windows_path[2] != '\\' && windows_path[2] != '/')) {
    return std::nullopt;
  }
  const char drive = windows_path[0];
  if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'))) return std::nullopt;
  std::string path = "/";
  path += static_cast<char>(drive >= 'A' && drive <= 'Z' ? drive - 'A' + 'a' : drive);
  // Starting at 2 skips the drive's colon, so "C:\Users\ana" becomes "/c" followed by
  // "/Users/ana"; a colon further on is refused.
  for (size_t i = 2; i < windows_path.size(); ++i) {
    const char c = windows_path[i];
    // Controls and the quote would end or change the shell code the path is put in.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\'' || c == ':') return std::nullopt;
    path += c == '\\' ? '/' : c;
  }
  while (path.size() > 3 && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, except that a drive root stays "/c/": "C:\a\" gives "/c/a".
  return path;
}

std::optional<IntegratedLaunch> git_bash_integrated_launch(const std::string& shell_name,
                                                           const std::vector<std::string>& args,
                                                           const std::string& windows_folder,
                                                           const std::vector<std::string>& env) {
  if (shell_name != "bash.exe" && shell_name != "bash") return std::nullopt;
  auto folder = msys_path(windows_folder);
  if (!folder) return std::nullopt;
  return integrated_launch("bash", args, *folder, env);
}

}  // namespace kavro::pty
