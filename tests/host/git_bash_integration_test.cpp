// Git Bash on Windows with shell integration: the integration folder's Windows path as MSYS names it, and
// the start-up arguments it makes of Git Bash's own (the interface starts it with -i -l). Pure rules: they
// run in the Linux host tests and, cross-built, under Wine.
#include <gtest/gtest.h>

#include "launch_cases.h"
#include "pty/win/git_bash_integration.h"

namespace kavro::pty {
namespace {

using Args = std::vector<std::string>;

TEST(MsysPath, NamesADriveLetterPathAsMsysDoes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {R"(C:\Users\ana\AppData\Local\com.kavrostudio.terminal\shell-integration-1)",
       "/c/Users/ana/AppData/Local/com.kavrostudio.terminal/shell-integration-1"},
      {"d:/Data/kavro", "/d/Data/kavro"},
      {R"(C:\Users\Ana Lopez\é\)", "/c/Users/Ana Lopez/é"},
      {R"(C:\)", "/c/"},
      // Not a path MSYS names by its drive, or one that would end the shell code it goes into.
      {R"(\\server\share\kavro)", std::nullopt},
      {R"(\\?\C:\kavro)", std::nullopt},
      {R"(relative\kavro)", std::nullopt},
      {"C:kavro", std::nullopt},
      {"1:/kavro", std::nullopt},
      {R"(C:\Users\o'brien\kavro)", std::nullopt},
      {"C:\\Users\\ana\nrm", std::nullopt},
      {R"(C:\a\b:stream)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [windows, msys] : cases) {
    SCOPED_TRACE(windows);
    EXPECT_EQ(msys_path(windows), msys);
  }
}

TEST(GitBashIntegratedLaunch, StartsGitBashWithTheBashFilesThroughTheirMsysPath) {
  const std::string folder = R"(C:\Users\ana\AppData\Local\com.kavrostudio.terminal\shell-integration-1)";
  const std::string f = "/c/Users/ana/AppData/Local/com.kavrostudio.terminal/shell-integration-1";
  const std::vector<test::LaunchCase> cases{
      // The interface's Git Bash profile: a login bash, which finds the hooks at its first prompt.
      {"bash.exe", {"-i", "-l"}, {}, Args{"-i", "-l"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash.exe", {"-il"}, {"PROMPT_COMMAND=history -a"}, Args{"-il"},
       {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'\nhistory -a"}}},
      {"bash.exe", {"-i"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "-i"}, {}},
      {"bash", {}, {}, Args{"--rcfile", f + "/bash/rc.bash"}, {}},
      {"bash.exe", {"-l", "--noprofile"}, {}, std::nullopt, {}},
      {"bash.exe", {"--norc"}, {}, std::nullopt, {}},
      {"cmd.exe", {}, {}, std::nullopt, {}},
      {"powershell.exe", {"-NoLogo"}, {}, std::nullopt, {}},
      {"wsl.exe", {}, {}, std::nullopt, {}},
  };
  test::expect_launches(cases, [&](const auto& shell, const auto& args, const auto& env) {
    return git_bash_integrated_launch(shell, args, folder, env);
  });
  // A folder MSYS cannot name leaves Git Bash as it is.
  EXPECT_FALSE(git_bash_integrated_launch("bash.exe", {"-i", "-l"}, R"(\\server\share\kavro)", {}));
  EXPECT_FALSE(git_bash_integrated_launch("bash.exe", {"-i", "-l"}, R"(C:\Users\o'brien\kavro)", {}));
}

}  // namespace
}  // namespace kavro::pty
