#include "pty/shell_integration.h"

#include <algorithm>

#include "platform/environment.h"

namespace kavro::pty {
namespace {

bool has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

// What bash itself makes of its arguments: long options, and clusters of single letters after '-' or '+'
// ("-il", "-lc"), where 'o' and 'O' take the next argument; the first other argument (a script, or the
// command of -c) ends the options, so that what follows it belongs to that script or command.
struct BashOptions {
  bool login = false;
  bool command = false;
  bool noprofile = false;
  bool norc = false;
};

BashOptions bash_options(const std::vector<std::string>& args) {
  BashOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--" || arg == "-" || arg.size() < 2 || (arg[0] != '-' && arg[0] != '+')) break;
    // bash takes long options only before the others; taken anywhere here, so that none is overlooked.
    if (arg.compare(0, 2, "--") == 0) {
      if (arg == "--login") options.login = true;
      if (arg == "--noprofile") options.noprofile = true;
      if (arg == "--norc") options.norc = true;
      if (arg == "--rcfile" || arg == "--init-file") ++i;
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      // bash makes a login shell of "+l" too.
      if (arg[k] == 'l') options.login = true;
      if (arg[k] == 'c') options.command = true;
      if (arg[k] == 'o' || arg[k] == 'O') ++i;
    }
  }
  return options;
}

// A login bash ignores --rcfile, so it stays the login shell it was asked to be and finds our hooks through
// an exported PROMPT_COMMAND instead: at the first prompt, after the user's login files ran, that command
// un-exports itself, gives PROMPT_COMMAND back to what those files made of it and sources the hooks.
std::optional<IntegratedLaunch> bash_login_launch(const std::vector<std::string>& args, const BashOptions& options,
                                                  const std::string& folder, const std::vector<std::string>& env) {
  // A command run by a login bash never reaches a prompt: the variable would only leak into its programs.
  // The path goes into shell code in single quotes, so it may hold none.
  if (options.noprofile || options.command || folder.find('\'') != std::string::npos) return std::nullopt;
  IntegratedLaunch launch;
  launch.args = args;
  std::string start = ". '" + folder + "/bash/login.bash'";
  if (auto own = platform::variable(env, "PROMPT_COMMAND"); own && !own->empty()) start += "\n" + *own;
  launch.env_set["PROMPT_COMMAND"] = start;
  return launch;
}

std::optional<IntegratedLaunch> bash_launch(const std::vector<std::string>& args, const std::string& folder,
                                            const std::vector<std::string>& env) {
  const BashOptions options = bash_options(args);
  if (options.login) return bash_login_launch(args, options, folder, env);
  if (options.norc) return std::nullopt;
  IntegratedLaunch launch;
  launch.args = {"--rcfile", folder + "/bash/rc.bash"};
  for (const auto& arg : args) {
    if (arg != "--noprofile") launch.args.push_back(arg);
  }
  return launch;
}

std::optional<IntegratedLaunch> zsh_launch(const std::vector<std::string>& args, const std::string& folder,
                                           const std::vector<std::string>& env) {
  IntegratedLaunch launch;
  launch.args = args;
  launch.env_set["ZDOTDIR"] = folder + "/zsh";
  if (auto own = platform::variable(env, "ZDOTDIR")) launch.env_set["KAVRO_ZSH_ZDOTDIR"] = *own;
  return launch;
}

std::optional<IntegratedLaunch> fish_launch(const std::vector<std::string>& args, const std::string& folder,
                                            const std::vector<std::string>& env) {
  if (has(args, "--no-config")) return std::nullopt;
  IntegratedLaunch launch;
  launch.args = args;
  auto own = platform::variable(env, "XDG_DATA_DIRS");
  // Unset means the XDG default, which fish must still search for the system's own vendor files.
  launch.env_set["XDG_DATA_DIRS"] = folder + "/fish:" + (own && !own->empty() ? *own : "/usr/local/share:/usr/share");
  if (own) launch.env_set["KAVRO_FISH_XDG_DATA_DIRS"] = *own;
  return launch;
}

}  // namespace

std::optional<IntegratedLaunch> integrated_launch(const std::string& shell_name,
                                                  const std::vector<std::string>& args, const std::string& folder,
                                                  const std::vector<std::string>& env) {
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  if (shell_name == "bash") return bash_launch(args, folder, env);
  if (shell_name == "zsh") return zsh_launch(args, folder, env);
  if (shell_name == "fish") return fish_launch(args, folder, env);
  return std::nullopt;
}

}  // namespace kavro::pty
