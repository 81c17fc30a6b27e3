#pragma once
// Shell integration: the start-up files that make bash, zsh and fish report their prompts, commands and
// working directory (OSC 133 and OSC 7), and how a shell is started so that it reads them. The user's own
// files are read first and never written; the variables used to hand over are gone before they run.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kavro::pty {

struct IntegrationScript {
  std::string path;  // relative to the integration folder
  std::string text;
};

// Every file the integration folder holds.
const std::vector<IntegrationScript>& integration_scripts();

// How a shell is started with integration: its arguments and the variables changed for it.
struct IntegratedLaunch {
  std::vector<std::string> args;
  std::map<std::string, std::string> env_set;
};

// `folder` is the absolute integration folder; `env` the environment the shell would get. Nothing for a
// shell without integration, or when the arguments ask for no start-up files.
std::optional<IntegratedLaunch> integrated_launch(const std::string& shell_name,
                                                  const std::vector<std::string>& args, const std::string& folder,
                                                  const std::vector<std::string>& env);

}  // namespace kavro::pty

namespace kavro::pty {

// The launch this edition gives a shell of that name: the Linux edition writes the integration folder at
// the first call (any thread); the Windows edition has no integration yet.
std::optional<IntegratedLaunch> edition_integrated_launch(const std::string& shell_name,
                                                          const std::vector<std::string>& args,
                                                          const std::vector<std::string>& env);

}  // namespace kavro::pty
