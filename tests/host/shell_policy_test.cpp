/*
 * Checks the rules that decide which shell may be started, with which arguments, environment and
 * working directory. File lookups go through a fake probe built from sets of paths, so the Windows
 * and the Linux rules can both be tested in one program without touching the disk. The policy
 * tables feed a program and its arguments to the platform's check and compare a single string,
 * either the accepted shell name or the exact error text. The remaining tests cover the helpers
 * beside those checks: splitting paths, telling absolute ones and searching a Windows PATH.
 */
#include "pty/shell_policy.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pty/path_names.h"
#include "pty/win/path_names.h"
#include "pty/win/shell_policy.h"

namespace kavro::pty {
namespace {

// A file system with a few files and directories and a fixed /etc/shells.
platform::FileProbe fake_fs(std::set<std::string> files, std::set<std::string> dirs,
                            std::set<std::string> executables = {}, std::set<std::string> shells = {}) {
  platform::FileProbe p;
  // The lambdas capture the sets by copy, so the probe stays usable after this function returns.
  // Paths are compared as plain text, with no case folding or slash conversion.
  p.exists = [=](const std::string& s) { return files.count(s) != 0 || dirs.count(s) != 0; };
  p.is_regular_file = [=](const std::string& s) { return files.count(s) != 0; };
  p.is_directory = [=](const std::string& s) { return dirs.count(s) != 0; };
  // Independent of `files`: a path meant to be a normal executable has to be put in both sets.
  p.is_executable_file = [=](const std::string& s) { return executables.count(s) != 0; };
  p.is_listed_shell = [=](const std::string& s) { return shells.count(s) != 0; };
  return p;
}

struct PolicyCase {
  // Becomes the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string program;
  std::vector<std::string> args;
  std::string expected;  // the shell name, or the error text
};

const std::string kGitBash = "C:\\Program Files\\Git\\bin\\bash.exe";

class WindowsPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(WindowsPolicyTest, Decides) {
  const auto& c = GetParam();
  // cmd.exe is present here so that refusing its full path cannot be put down to a missing file.
  // C:\Tools\bash.exe has an accepted name but is a directory.
  auto fs = fake_fs({kGitBash, "C:\\Windows\\System32\\cmd.exe", "\\\\server\\share\\bash.exe"},
                    {"C:\\Windows", "C:\\Tools\\bash.exe"});
  auto result = check_windows_shell(c.program, c.args, fs);
  // Success and failure share one expected string, so a refusal for the wrong reason fails the
  // test too.
  EXPECT_EQ(result.ok() ? result.value() : result.error(), c.expected);
}

// Program names ignore case but arguments do not: PowerShell.EXE with -NoLogo gives
// powershell.exe, while -nologo is refused. wsl.exe options are read in pairs, so in {"-d",
// "--cd"} the second is the value of the first, and a lone -d is refused. "program not allowed"
// means the final name is unknown or absent, as in C:\bash.exe\.., whereas "program path not
// allowed" means the name is known but the path is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsPolicyTest,
    ::testing::Values(
        PolicyCase{"mixed_case_name", "PowerShell.EXE", {"-NoLogo"}, "powershell.exe"},
        PolicyCase{"mixed_case_name_lower_arg", "PowerShell.EXE", {"-nologo"}, "args not allowed for powershell.exe"},
        PolicyCase{"pwsh_both_args", "pwsh.exe", {"-NoProfile", "-NoLogo"}, "pwsh.exe"},
        PolicyCase{"cmd_bare", "cmd.exe", {}, "cmd.exe"},
        PolicyCase{"cmd_any_arg", "cmd.exe", {"/k"}, "args not allowed for cmd.exe"},
        PolicyCase{"cmd_full_path", "C:\\Windows\\System32\\cmd.exe", {},
                   "program path not allowed: C:\\Windows\\System32\\cmd.exe"},
        PolicyCase{"git_bash_path", kGitBash, {"-i", "-l"}, "bash.exe"},
        PolicyCase{"git_bash_forward_slashes_missing", "C:/Program Files/Git/bin/bash.exe", {},
                   "program path not allowed: C:/Program Files/Git/bin/bash.exe"},
        PolicyCase{"git_bash_missing", "D:\\Git\\bin\\bash.exe", {"-i"}, "program path not allowed: D:\\Git\\bin\\bash.exe"},
        PolicyCase{"bash_path_is_directory", "C:\\Tools\\bash.exe", {}, "program path not allowed: C:\\Tools\\bash.exe"},
        PolicyCase{"relative_path", "Git\\bin\\bash.exe", {}, "program path not allowed: Git\\bin\\bash.exe"},
        PolicyCase{"drive_relative_path", "C:bash.exe", {}, "bash.exe"},
        PolicyCase{"unc_path", "\\\\server\\share\\bash.exe", {}, "bash.exe"},
        PolicyCase{"bare_bash_login", "bash", {"--login"}, "bash"},
        PolicyCase{"bare_bash_c", "bash", {"-c"}, "args not allowed for bash"},
        PolicyCase{"bash_all_flags", "bash.exe", {"-i", "-l", "--login", "--norc", "--noprofile"}, "bash.exe"},
        PolicyCase{"wsl_pairs", "wsl.exe", {"-d", "Ubuntu", "--cd", "/home/ana"}, "wsl.exe"},
        PolicyCase{"wsl_user", "wsl.exe", {"-u", "root"}, "wsl.exe"},
        PolicyCase{"wsl_option_without_value", "wsl.exe", {"-d"}, "args not allowed for wsl.exe"},
        PolicyCase{"wsl_other_option", "wsl.exe", {"-e", "sh"}, "args not allowed for wsl.exe"},
        PolicyCase{"wsl_value_may_look_like_option", "wsl.exe", {"-d", "--cd"}, "wsl.exe"},
        PolicyCase{"other_program", "notepad.exe", {}, "program not allowed: notepad.exe"},
        PolicyCase{"empty_program", "", {}, "program not allowed: "},
        PolicyCase{"drive_only", "C:\\", {}, "program not allowed: C:\\"},
        PolicyCase{"ends_in_dot_dot", "C:\\bash.exe\\..", {}, "program not allowed: C:\\bash.exe\\.."},
        PolicyCase{"trailing_separator", "C:\\Tools\\bash.exe\\", {}, "program path not allowed: C:\\Tools\\bash.exe\\"},
        PolicyCase{"case_only_in_name", "CMD.EXE", {}, "cmd.exe"}),
    [](const auto& p) { return std::string(p.param.name); });

class LinuxPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(LinuxPolicyTest, Decides) {
  const auto& c = GetParam();
  // The sets are uneven on purpose for the tables below: /opt/bash lacks only its entry among the
  // listed shells, /usr/local/bin/fish lacks only the executable mark, and /bin/sh is listed but
  // is a directory.
  auto fs = fake_fs({"/bin/bash", "/usr/bin/zsh", "/opt/bash", "/usr/local/bin/fish"}, {"/home/ana", "/bin/sh"},
                    {"/bin/bash", "/usr/bin/zsh", "/opt/bash"},
                    {"/bin/bash", "/usr/bin/zsh", "/usr/local/bin/fish", "/bin/sh"});
  auto result = check_linux_shell(c.program, c.args, fs);
  EXPECT_EQ(result.ok() ? result.value() : result.error(), c.expected);
}

// Unlike on Windows, case counts and .exe is not understood, so BASH and bash.exe are both unknown
// programs. A cluster passes only if all its letters are allowed: -il and -li do, while -lc and
// -ix do not. /usr/bin/zsh/ still has the final name zsh, so it is refused for its path and not
// for its name.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxPolicyTest,
    ::testing::Values(
        PolicyCase{"bare_bash", "bash", {}, "bash"},
        PolicyCase{"bash_login", "bash", {"--login"}, "bash"},
        PolicyCase{"bash_c", "bash", {"-c", "id"}, "args not allowed for bash"},
        PolicyCase{"bash_cluster", "bash", {"-il"}, "bash"},
        PolicyCase{"bash_cluster_other_order", "bash", {"-li"}, "bash"},
        PolicyCase{"bash_cluster_with_c", "bash", {"-lc", "id"}, "args not allowed for bash"},
        PolicyCase{"bash_cluster_with_other_letter", "bash", {"-ix"}, "args not allowed for bash"},
        PolicyCase{"bash_cluster_of_long_options", "bash", {"---login"}, "args not allowed for bash"},
        PolicyCase{"bash_plus_cluster", "bash", {"+il"}, "args not allowed for bash"},
        PolicyCase{"zsh_flags", "zsh", {"-i", "-l"}, "zsh"},
        PolicyCase{"zsh_norc_refused", "zsh", {"--norc"}, "args not allowed for zsh"},
        PolicyCase{"fish_no_config", "fish", {"--no-config"}, "fish"},
        PolicyCase{"pwsh", "pwsh", {"-NoLogo", "-NoProfile"}, "pwsh"},
        PolicyCase{"pwsh_lower_arg", "pwsh", {"-nologo"}, "args not allowed for pwsh"},
        PolicyCase{"sh_login", "sh", {"-l"}, "sh"},
        PolicyCase{"case_matters", "BASH", {}, "program not allowed: BASH"},
        PolicyCase{"windows_name", "bash.exe", {}, "program not allowed: bash.exe"},
        PolicyCase{"other_program", "python3", {}, "program not allowed: python3"},
        PolicyCase{"empty", "", {}, "program not allowed: "},
        PolicyCase{"root", "/", {}, "program not allowed: /"},
        PolicyCase{"listed_absolute", "/bin/bash", {"-l"}, "bash"},
        PolicyCase{"listed_trailing_slash", "/usr/bin/zsh/", {}, "program path not allowed: /usr/bin/zsh/"},
        PolicyCase{"not_listed", "/opt/bash", {}, "program path not allowed: /opt/bash"},
        PolicyCase{"listed_not_executable", "/usr/local/bin/fish", {}, "program path not allowed: /usr/local/bin/fish"},
        PolicyCase{"listed_directory", "/bin/sh", {}, "program path not allowed: /bin/sh"},
        PolicyCase{"relative", "bin/bash", {}, "program path not allowed: bin/bash"},
        PolicyCase{"dot_relative", "./bash", {}, "program path not allowed: ./bash"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ShellEnvironment, ColoursForEveryShellAndWslenvForWslAlone) {
  // Whole maps are compared, so an additional variable fails the test just as a missing one does.
  const std::map<std::string, std::string> colours{
      {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"FORCE_COLOR", "3"}};
  auto with_wslenv = colours;
  // WSLENV lists the variables that cross from Windows into WSL, and /u limits each to that
  // direction. Without it the three colour settings would not reach the Linux shell.
  with_wslenv["WSLENV"] = "TERM/u:COLORTERM/u:FORCE_COLOR/u";
  EXPECT_EQ(shell_environment("bash"), colours);
  EXPECT_EQ(windows_shell_environment("cmd.exe"), colours);
  EXPECT_EQ(windows_shell_environment("pwsh.exe"), colours);
  EXPECT_EQ(windows_shell_environment("wsl.exe"), with_wslenv);
}

TEST(WorkingDirectory, EmptyMeansNoneAndOthersMustBeDirectories) {
  // One file and one directory are enough: the file shows that existing is not sufficient, and it
  // gets the same message as a path that is not there.
  auto fs = fake_fs({"/etc/passwd"}, {"/tmp"});
  EXPECT_TRUE(check_working_directory("", fs).ok());
  EXPECT_TRUE(check_working_directory("/tmp", fs).ok());
  EXPECT_EQ(check_working_directory("/etc/passwd", fs).error(), "directory does not exist: /etc/passwd");
  EXPECT_EQ(check_working_directory("/nope", fs).error(), "directory does not exist: /nope");
}

struct ComponentCase {
  std::string path;
  // std::nullopt means the path has no final name, as with a root or a path ending in "..".
  std::optional<std::string> windows;
  std::optional<std::string> posix;
};

TEST(PathNames, FinalComponentFollowsEachPlatformsRules) {
  const std::vector<ComponentCase> cases{
      {"bash", "bash", "bash"},
      {"C:\\Git\\bin\\bash.exe", "bash.exe", "C:\\Git\\bin\\bash.exe"},
      {"/usr/bin/zsh", "zsh", "zsh"},
      {"/usr/bin/zsh/", "zsh", "zsh"},
      {"/usr/bin/zsh/.", "zsh", "zsh"},
      {"a/..", std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"C:\\", std::nullopt, "C:\\"},
      {"C:", std::nullopt, "C:"},
      {"\\\\server\\share", std::nullopt, "\\\\server\\share"},
      {"\\\\server\\share\\x.exe", "x.exe", "\\\\server\\share\\x.exe"},
      {"\\\\?\\C:\\a/b", "a/b", "b"},
      {"\\\\.\\pipe\\name", "name", "\\\\.\\pipe\\name"},
  };
  // Both functions see each path, since they are plain text rules that do not depend on the system
  // running the test.
  for (const auto& c : cases) {
    EXPECT_EQ(windows_final_component(c.path), c.windows) << c.path;
    EXPECT_EQ(posix_final_component(c.path), c.posix) << c.path;
  }
}

TEST(PathNames, WindowsAbsolute) {
  for (const char* p : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\\\?\\C:\\x", "\\\\.\\COM1"}) {
    EXPECT_TRUE(windows_is_absolute(p)) << p;
  }
  // C:x depends on the current directory of drive C, and \x and /x on the current drive, so none
  // of them names a fixed place.
  for (const char* p : {"C:x", "x\\y", "\\x", "/x", ""}) EXPECT_FALSE(windows_is_absolute(p)) << p;
}

TEST(WindowsPath, BareNamesAreFoundInAbsoluteEntriesOnly) {
  // rel\cmd.exe exists in the fake system, so only the rule about absolute entries can keep it
  // from being found. wsl.exe is there as a directory.
  auto fs = fake_fs({"C:\\Git\\bin\\bash.exe", "D:\\tools\\pwsh.exe", "rel\\cmd.exe",
                     "C:\\Windows\\System32\\cmd.exe"},
                    {"C:\\Windows\\System32\\wsl.exe"});
  // The entries are a relative one, an empty one, a quoted one, one ending in a separator and one
  // without. The last two must both join to a path with exactly one backslash before the file
  // name, or the text comparison in the probe fails.
  const std::string path = "rel;;\"D:\\tools\\\";C:\\Git\\bin\\;C:\\Windows\\System32";
  EXPECT_EQ(find_on_windows_path("bash", path, fs), "C:\\Git\\bin\\bash.exe");  // ".exe" added
  EXPECT_EQ(find_on_windows_path("pwsh.exe", path, fs), "D:\\tools\\pwsh.exe");   // a quoted entry
  EXPECT_EQ(find_on_windows_path("cmd.exe", path, fs), "C:\\Windows\\System32\\cmd.exe");  // not rel\\cmd.exe
  EXPECT_EQ(find_on_windows_path("wsl.exe", path, fs), std::nullopt);  // a directory of that name
  // An empty PATH finds nothing, although cmd.exe exists in the fake system folder.
  EXPECT_EQ(find_on_windows_path("cmd.exe", "", fs), std::nullopt);
}

}  // namespace
}  // namespace kavro::pty
