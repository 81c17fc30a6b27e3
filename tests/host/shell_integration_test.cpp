// Shell integration: how each shell is started with it, and real bash, zsh and fish reporting their
// prompts, commands and working directory through it while the user's own start-up files keep working.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/environment.h"
#include "platform/private_folder.h"
#include "launch_cases.h"
#include "pty/shell_integration.h"
#include "support.h"

namespace kavro::pty {
namespace {

using namespace test;
using Args = std::vector<std::string>;

// Each row gives the shell, its arguments, its environment, the arguments expected back and the
// variables expected to be set. std::nullopt in place of the arguments means that no integrated
// launch is expected.
TEST(IntegratedLaunchRules, EachShellReadsOurFilesOnlyWhereItWouldReadStartUpFiles) {
  const std::string f = "/run/kavro";
  // What matters for bash is which start-up file it would read. --norc rules out integration for a
  // plain bash but not for a login one, so {"--norc", "-li"} still gets PROMPT_COMMAND, while
  // {"--noprofile", "-il"} gets nothing. For zsh and fish a variable is redirected to our folder,
  // and a value the user already had travels along in a KAVRO_ variable. Without one, fish gets
  // /usr/local/share:/usr/share after our folder.
  const std::vector<LaunchCase> cases{
      {"bash", {}, {}, Args{"--rcfile", f + "/bash/rc.bash"}, {}},
      {"bash", {"-i"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "-i"}, {}},
      // A login bash ignores --rcfile: it stays a login bash and finds ours at its first prompt.
      {"bash", {"-l", "-i"}, {}, Args{"-l", "-i"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash", {"--login"}, {"PROMPT_COMMAND=history -a"}, Args{"--login"},
       {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'\nhistory -a"}}},
      {"bash", {"-l", "-c", "env"}, {}, std::nullopt, {}},
      {"bash", {"--noprofile"}, {}, Args{"--rcfile", f + "/bash/rc.bash"}, {}},
      {"bash", {"--norc"}, {}, std::nullopt, {}},
      {"bash", {"-l", "--noprofile"}, {}, std::nullopt, {}},
      // Short options in one cluster, as bash reads them: any cluster holding 'l' makes a login shell.
      {"bash", {"-il"}, {}, Args{"-il"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash", {"-li"}, {}, Args{"-li"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash", {"+l"}, {}, Args{"+l"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash", {"-lc", "env"}, {}, std::nullopt, {}},
      {"bash", {"-cl", "env"}, {}, std::nullopt, {}},
      {"bash", {"-il", "-c", "env"}, {}, std::nullopt, {}},
      {"bash", {"--noprofile", "-il"}, {}, std::nullopt, {}},
      {"bash", {"--norc", "-li"}, {}, Args{"--norc", "-li"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      // 'o' and 'O' take the next argument, whatever it looks like.
      {"bash", {"-ol", "posix"}, {}, Args{"-ol", "posix"}, {{"PROMPT_COMMAND", ". '" + f + "/bash/login.bash'"}}},
      {"bash", {"-o", "-l"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "-o", "-l"}, {}},
      // Past the options, arguments are the script's or the command's, not bash's.
      {"bash", {"script.sh", "-l"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "script.sh", "-l"}, {}},
      {"bash", {"-c", "env", "-l"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "-c", "env", "-l"}, {}},
      {"bash", {"--", "-l"}, {}, Args{"--rcfile", f + "/bash/rc.bash", "--", "-l"}, {}},
      {"bash", {"--login", "-c", "env"}, {}, std::nullopt, {}},
      {"zsh", {"-l"}, {"HOME=/home/u"}, Args{"-l"}, {{"ZDOTDIR", f + "/zsh"}}},
      {"zsh", {}, {"ZDOTDIR=/home/u/.config/zsh"}, Args{},
       {{"ZDOTDIR", f + "/zsh"}, {"KAVRO_ZSH_ZDOTDIR", "/home/u/.config/zsh"}}},
      {"fish", {}, {}, Args{}, {{"XDG_DATA_DIRS", f + "/fish:/usr/local/share:/usr/share"}}},
      {"fish", {"-l"}, {"XDG_DATA_DIRS=/opt/share"}, Args{"-l"},
       {{"XDG_DATA_DIRS", f + "/fish:/opt/share"}, {"KAVRO_FISH_XDG_DATA_DIRS", "/opt/share"}}},
      {"fish", {"--no-config"}, {}, std::nullopt, {}},
      {"sh", {}, {}, std::nullopt, {}},
      {"pwsh", {}, {}, std::nullopt, {}},
  };
  // The folder is the same for each row, so the expected paths can be built from f.
  expect_launches(cases, [&](const auto& shell, const auto& args, const auto& env) {
    return integrated_launch(shell, args, f, env);
  });
  EXPECT_FALSE(integrated_launch("bash", {}, "relative/folder", {}));
  // A login bash gets the path inside single quotes in PROMPT_COMMAND, and the apostrophe in this
  // folder would end that quoting early.
  EXPECT_FALSE(integrated_launch("bash", {"-l"}, "/run/it's", {}));
}

// The steps build on one folder: it is written, written again, then spoiled in two ways, and each
// spoiled state must make the next write fail.
TEST(PrivateFolder, IsWrittenOnlyWhereNoOtherUserCanChangeIt) {
  ScratchDir runtime;
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the text getenv returned. Afterwards `before` serves only
  // to tell an unset variable from an empty one.
  const std::string saved = before ? before : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // Set explicitly, so that the result does not depend on the mode the scratch folder was created
  // with.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);

  auto folder = platform::write_private_folder("f", {{"a/b.sh", "echo one\n"}, {"c", "two"}});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, runtime.path().string() + "/com.kavrostudio.terminal/f");
  EXPECT_EQ(read_file(*folder + "/a/b.sh"), "echo one\n");
  // The nested folder is checked too: "a/b.sh" makes the call create "a" inside the private
  // folder, and that must be just as closed.
  for (const std::string& dir : {*folder, *folder + "/a"}) {
    struct stat st {};
    // lstat describes the entry itself, so a symbolic link would not pass for the folder it points
    // to.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // Written again at the next start: the old text never stays.
  ASSERT_TRUE(platform::write_private_folder("f", {{"c", "three"}}));
  EXPECT_EQ(read_file(*folder + "/c"), "three");

  // One name climbs out of the folder and the other is absolute; either would put a file somewhere
  // else.
  for (const char* bad : {"../x", "/etc/x"}) {
    EXPECT_FALSE(platform::write_private_folder("f", {{bad, "x"}})) << bad;
  }
  // With 0755 other users can enter and list the folder. The write has to fail rather than carry
  // on with the folder as it finds it.
  ASSERT_EQ(::chmod(folder->c_str(), 0755), 0);
  EXPECT_FALSE(platform::write_private_folder("f", {{"c", "x"}}));
  // The name must be free before the link can be created, and removing the folder also removes the
  // 0755 mode as a possible cause of the next refusal.
  std::filesystem::remove_all(*folder);
  // The link leads to a folder that is itself 0700, so checking only the target's mode would let
  // this through.
  std::filesystem::create_directory_symlink(runtime.path(), *folder);
  EXPECT_FALSE(platform::write_private_folder("f", {{"c", "x"}}));

  // The environment belongs to the whole test process, so later tests would otherwise inherit the
  // scratch path.
  if (before) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// A user's start-up files, as they might be: strict options and a prompt hook of their own that prints
// the exit status it sees.
struct ShellCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores. The test
  // also looks for "own_zdotdir" in it to allow a ZDOTDIR in the environment.
  std::string name;
  std::string program;
  Args args;
  // Keys are paths relative to the scratch home; missing parent folders are created.
  std::map<std::string, std::string> home_files;
  // Searched for in the whole output, which includes the echo of typed lines. A command must
  // therefore be typed differently from what it prints: login-""yes prints login-yes.
  std::vector<std::string> also_expected;  // texts the user's files and `lines` print
  // When false, the output must hold no marks at all. This is not the same as `asked`: sh is asked
  // for integration and still gets none.
  bool integrated = true;
  bool survives_failure = true;  // false under errexit: a failed command ends the shell, as it should
  std::vector<std::string> lines{};  // run after the others
  bool asked = true;  // the spawn's `integration`
};

// GoogleTest finds this by its name and argument type, and would otherwise print the struct as raw
// bytes.
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ShellCase>& shell_cases() {
  // Rows are positional, so one that sets `lines` must also spell out the two flags before it. A
  // hook text ending in -1 proves that the user's hook still sees the status of `false`, even
  // where __kavro_precmd and __kavro_pass run ahead of it. A login bash is reached through
  // PROMPT_COMMAND, so the profile that overwrites that variable is expected to produce no marks.
  static const std::vector<ShellCase> cases{
      {"bash_rc_with_nounset_and_prompt_command",
       "bash",
       {},
       {{".bashrc", "set -u\nPROMPT_COMMAND='echo \"user-hook-$?\"'\n"}},
       {"user-hook-1"}},
      {"bash_rc_with_errexit", "bash", {}, {{".bashrc", "set -eu\nPS1='\\w$ '\n"}}, {}, true, false},
      {"bash_login_reads_the_profile",
       "bash",
       {"-l"},
       {{".bash_profile", "echo \"profile-$((6*7))\"\n"}},
       {"profile-42", "login-yes"},
       true,
       true,
       {"shopt -q login_shell && echo login-\"\"yes"}},
      {"bash_login_profile_adds_to_prompt_command",
       "bash",
       {"--login"},
       {{".bash_profile", "set -u\nPROMPT_COMMAND=\"${PROMPT_COMMAND:+$PROMPT_COMMAND; }echo user-hook-\\$?\"\n"}},
       {"user-hook-1", "login-yes", "[pc=__kavro_precmd __kavro_pass; echo user-hook-$? __kavro_prompt_marks]"},
       true,
       true,
       {"shopt -q login_shell && echo login-\"\"yes", "echo \"[pc=${PROMPT_COMMAND[*]}]\""}},
      {"bash_login_from_an_option_cluster",
       "bash",
       {"-il"},
       {{".bash_profile", "echo \"profile-$((6*7))\"\n"}},
       {"profile-42", "login-yes"},
       true,
       true,
       {"shopt -q login_shell && echo login-\"\"yes"}},
      {"bash_login_from_the_other_order",
       "bash",
       {"-li"},
       {{".bash_profile", "set -u\n"}},
       {"login-yes"},
       true,
       true,
       {"shopt -q login_shell && echo login-\"\"yes"}},
      {"bash_login_profile_adds_an_array_element",
       "bash",
       {"-l"},
       {{".bash_profile", "PROMPT_COMMAND+=('echo array-hook-$?')\n"}},
       {"array-hook-1"}},
      {"bash_login_profile_replaces_prompt_command",
       "bash",
       {"-l"},
       {{".bash_profile", "PROMPT_COMMAND='echo own-hook-$?'\n"}},
       {"own-hook-1"},
       false},
      {"zsh_rc_with_nounset_and_precmd",
       "zsh",
       {},
       {{".zshrc", "setopt nounset\nprecmd() { echo \"user-hook-$?\" }\n"}},
       {"user-hook-1"}},
      {"zsh_login_with_own_zdotdir_from_zshenv",
       "zsh",
       {"-l"},
       {{".zshenv", "export ZDOTDIR=$HOME/conf\n"},
        {"conf/.zprofile", "echo \"zprofile-$((6*7))\"\n"},
        {"conf/.zshrc", "echo \"zshrc-$((6*7)) [$ZDOTDIR]\"\n"}},
       {"zprofile-42", "zshrc-42 [", "/conf]"}},
      {"fish_with_own_config",
       "fish",
       {},
       {{".config/fish/config.fish", "echo \"fish-config-\"(math 6 \\* 7)\n"}},
       {"fish-config-42"}},
      {"sh_runs_without_integration", "sh", {}, {}, {}, false},
      // Switched off: the shell starts as it would without the product, its own files still read.
      {"bash_switched_off_reads_only_the_users_rc",
       "bash",
       {},
       {{".bashrc", "echo \"bashrc-$((6*7))\"\n"}},
       {"bashrc-42", "[cmd-bash ]"},
       false,
       true,
       {"echo \"[cmd-$(tr '\\0' ' ' </proc/$$/cmdline)]\""},
       false},
      {"bash_login_switched_off",
       "bash",
       {"-l"},
       {{".bash_profile", "echo \"profile-$((6*7))\"\n"}},
       {"profile-42", "[cmd-bash -l ]"},
       false,
       true,
       {"echo \"[cmd-$(tr '\\0' ' ' </proc/$$/cmdline)]\""},
       false},
      {"zsh_switched_off",
       "zsh",
       {},
       {{".zshrc", "echo \"zshrc-$((6*7))\"\n"}},
       {"zshrc-42"},
       false,
       true,
       {},
       false},
      {"fish_switched_off",
       "fish",
       {},
       {{".config/fish/config.fish", "echo \"fish-config-\"(math 6 \\* 7)\n"}},
       {"fish-config-42"},
       false,
       true,
       {},
       false},
  };
  return cases;
}

class ShellIntegrationTest : public ::testing::TestWithParam<ShellCase> {
 protected:
  // Sessions are ended and their threads awaited here, while the sink and the scratch home still
  // exist.
  void TearDown() override {
    ptys->kill_all();
    EXPECT_TRUE(ptys->wait_for_threads(10s)) << "session threads still running";
  }

  // Types one line and waits until the shell has finished it. The first marker is typed as
  // do""ne1, so the terminal's echo cannot match and only the printed done1 does. The line end in
  // the search keeps done1 from matching done10.
  void run(const std::string& line) {
    const std::string marker = "done" + std::to_string(++markers_);
    ASSERT_TRUE(ptys->write("s", line + "; echo " + marker.substr(0, 2) + "\"\"" + marker.substr(2) + "\r").ok());
    ASSERT_TRUE(sink->wait_for_output("s", marker + "\r\n", 20s)) << sink->output("s");
  }

  // Each call needs a new number, because the sink keeps earlier output and a repeated marker
  // would be found at once.
  int markers_ = 0;
  // Members are destroyed in reverse order, so the manager goes before the sink and the home
  // folder. The manager's initializer also needs the sink to exist already.
  ScratchDir home;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PtyManager> ptys = make_manager(sink);
};

std::string host_name() {
  // Zero-filled and passed one byte short, so the name stays terminated even if it is cut off.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

TEST_P(ShellIntegrationTest, CommandsAreMarkedWithTheirStatusAndTheUsersFilesStillWork) {
  const auto& c = GetParam();
  for (const auto& [relative, text] : c.home_files) {
    std::filesystem::create_directories((home / relative).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the shell starts.
    std::ofstream(home / relative) << text;
  }
  // A space and a non-ASCII letter force percent-encoding in the reported directory.
  std::filesystem::create_directories(home / "with space é");
  // These variables decide which start-up files a shell reads, so the values of whoever runs the
  // tests must not leak in. HOME is added back below, pointing to the scratch folder.
  auto env = platform::without_variables(platform::current_environment(),
                                         {"HOME", "ZDOTDIR", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "PROMPT_COMMAND"});
  env.push_back("HOME=" + home.path().string());
  ptys->set_base_environment(env);

  SpawnRequest r;
  r.id = "s";
  r.program = c.program;
  r.args = c.args;
  r.cwd = home.path().string();
  // Wide, to keep long typed lines from wrapping: a line break inside the echoed `env | grep`
  // command would put its own "KAVRO" into the part searched below.
  r.cols = 200;
  r.rows = 24;
  if (!c.asked) r.integration = false;
  ASSERT_TRUE(ptys->spawn(r).ok());

  // A failure on its own line, so that its status is the one its prompt reports.
  if (c.survives_failure) {
    // Not sent through run(), whose trailing echo would turn the status into 0.
    ASSERT_TRUE(ptys->write("s", "false\r").ok());
  }
  run("true");
  run("cd 'with space é'");
  // The variables that carried the hand-over are gone; the words are split so the echo never matches.
  run("env | grep -e KAVRO -e ZDOTDIR -e shell-integration || true; echo \"[env-\"\"end]\"");
  for (const auto& line : c.lines) run(line);
  // run() returns once the marker is printed, which is before the shell has written the marks that
  // follow the command.
  std::this_thread::sleep_for(300ms);  // the prompt after the last command

  const std::string out = sink->output("s");
  // The space becomes %20, and é becomes %C3%A9, one escape for each of its two UTF-8 bytes.
  const std::string encoded = home.path().string() + "/with%20space%20%C3%A9";
  for (const auto& expected : c.also_expected) EXPECT_NE(out.find(expected), std::string::npos) << expected << out;
  const auto env_end = out.find("[env-end]");
  ASSERT_NE(env_end, std::string::npos);
  // Searching backwards from the printed end finds the last echo of the command, even if the line
  // was drawn more than once.
  const auto typed = out.rfind("env | grep", env_end);
  // From the line after the typed command up to the end marker: just what grep printed.
  const auto listed = out.substr(out.find('\n', typed), env_end - out.find('\n', typed));
  EXPECT_EQ(listed.find("KAVRO"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("shell-integration"), std::string::npos) << listed;
  // In that case the user's own .zshenv exports ZDOTDIR, so it belongs in the list.
  if (c.name.find("own_zdotdir") == std::string::npos) {
    EXPECT_EQ(listed.find("ZDOTDIR"), std::string::npos) << listed;
  }
  if (!c.integrated) {
    // Only the prefixes are searched for, so a mark with other parameters would be caught as well.
    EXPECT_EQ(out.find("\x1b]133;"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b]7;"), std::string::npos) << out;
    return;
  }
  // In order: a command starts running, a command ended with status 0, and the working directory
  // as a file URL with the host name.
  std::vector<std::string> marks{"\x1b]133;C\x07", "\x1b]133;D;0\x07",
                                 "\x1b]7;file://" + host_name() + encoded + "\x07"};
  if (c.survives_failure) marks.emplace_back("\x1b]133;D;1\x07");
  for (const std::string& expected : marks) {
    // PrintToString shows the escape characters in readable form.
    EXPECT_NE(out.find(expected), std::string::npos) << testing::PrintToString(expected) << " in " << out;
  }
  if (c.program != "fish") {
    EXPECT_NE(out.find("\x1b]133;A\x07"), std::string::npos) << out;
  }
  // The complaints of bash and zsh about unset variables. They would appear if the integration's
  // scripts read one under the user's `set -u` or `setopt nounset`.
  EXPECT_EQ(out.find("unbound variable"), std::string::npos) << out;
  EXPECT_EQ(out.find("parameter not set"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationTest, ::testing::ValuesIn(shell_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace kavro::pty
