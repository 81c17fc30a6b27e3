/*
 * Checks how the Windows and Linux rules choose a home directory and answer whether a path exists.
 * The home rules and the Windows path rule work on values handed in, so they run here with made-up
 * environment values and a made-up set of paths. The Linux path rule goes to the real file system,
 * with a scratch directory for the names it should find.
 */
#include "lib/fs_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "lib/win/fs_commands.h"
#include "platform/posix/home_dir.h"
#include "scratch_dir.h"

namespace kavro {
namespace {

platform::FileProbe existing(std::set<std::string> paths) {
  // Only exists is set, and it matches whole strings with their case.
  platform::FileProbe p;
  p.exists = [=](const std::string& s) { return paths.count(s) != 0; };
  return p;
}

TEST(GetHomeDir, WindowsRule) {
  EXPECT_EQ(windows_home_dir(std::string("C:\\Users\\ana")), "C:\\Users\\ana");
  EXPECT_EQ(windows_home_dir(std::string("")), "");  // as it is, also when empty
  EXPECT_EQ(windows_home_dir(std::nullopt), "C:\\");
}

TEST(GetHomeDir, LinuxRule) {
  using platform::posix::resolve_home_dir;
  EXPECT_EQ(resolve_home_dir(std::string("/home/ana"), std::string("/home/other")), "/home/ana");
  // An empty first value is passed over like an unset one, while the Windows rule returns it.
  EXPECT_EQ(resolve_home_dir(std::string(""), std::string("/home/ana")), "/home/ana");
  EXPECT_EQ(resolve_home_dir(std::nullopt, std::string("/home/ana")), "/home/ana");
  EXPECT_EQ(resolve_home_dir(std::nullopt, std::nullopt), "/");
}

TEST(PathExists, WindowsRuleAnswersOnlyForBashExe) {
  auto fs = existing({"C:\\Temp\\BASH.EXE", "C:\\Windows", "C:\\Git\\bin\\bash.exe"});
  EXPECT_TRUE(windows_path_exists("C:\\Temp\\BASH.EXE", fs));  // a directory there counts too
  EXPECT_TRUE(windows_path_exists("C:\\Git\\bin\\bash.exe", fs));
  // This folder is in the set, so the refusal comes from its name.
  EXPECT_FALSE(windows_path_exists("C:\\Windows", fs));
  EXPECT_FALSE(windows_path_exists("C:\\Missing\\bash.exe", fs));
  EXPECT_FALSE(windows_path_exists("C:\\Temp\\BASH.EXE\\..", fs));
  EXPECT_FALSE(windows_path_exists("", fs));
}

TEST(PathExists, LinuxRuleOnTheRealFileSystem) {
  auto fs = platform::real_file_probe();
  EXPECT_FALSE(linux_path_exists("/etc", fs));
  EXPECT_FALSE(linux_path_exists("/bin/bash", fs));
  test::ScratchDir dir;
  std::string bash_exe = dir.file("Bash.EXE");
  ASSERT_EQ(::mkdir(bash_exe.c_str(), 0700), 0);
  EXPECT_TRUE(linux_path_exists(bash_exe, fs));
  // The name test ignores case but the disk does not: only Bash.EXE was created.
  EXPECT_FALSE(linux_path_exists(dir.file("bash.exe"), fs));
}

}  // namespace
}  // namespace kavro
