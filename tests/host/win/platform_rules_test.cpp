// The Windows backend's own rules on the real system: command lines, environment blocks, the registry's
// environment, UTF-16, the file probe, the two file-system commands, the data folder's lock and the restart's
// program.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/fs_commands.h"
#include "platform/environment.h"
#include "platform/file_probe.h"
#include "platform/folder_lock.h"
#include "platform/self_exe.h"
#include "platform/win/command_line.h"
#include "platform/win/environment.h"
#include "platform/win/wide.h"
#include "win_helper.h"

namespace kavro::platform::win {
namespace {

// What the started program's C runtime makes of a command line.
std::vector<std::wstring> split(const std::wstring& line) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> out(argv, argv + argc);
  ::LocalFree(argv);
  return out;
}

TEST(CommandLine, EveryArgumentComesBackExactly) {
  const std::vector<std::string> args{"-NoLogo", "two words", "", "say \"hi\"", "C:\\Program Files\\",
                                      "a\\\\b", "\\\"", "tab\there", "trailing\\\\", "é 😀"};
  const std::string arg0 = "C:\\Program Files\\Git\\bin\\bash.exe";
  std::vector<std::wstring> expected{to_wide(arg0)};
  for (const auto& a : args) expected.push_back(to_wide(a));
  EXPECT_EQ(split(command_line(arg0, args)), expected);
  EXPECT_EQ(command_line("cmd.exe", {}), L"cmd.exe");  // nothing quoted that needs none
}

TEST(EnvironmentBlock, SortedIgnoringCaseAndEndedTwice) {
  const std::wstring block = environment_block({L"b=2", L"=C:=C:\\x", L"A=1", L"Path=p", L"=bad", L"noequals"});
  EXPECT_EQ(block, std::wstring(L"=C:=C:\\x\0A=1\0b=2\0Path=p\0\0", 25));
  EXPECT_EQ(environment_block({}), std::wstring(L"\0\0", 2));
}

TEST(Environment, NamesMatchIgnoringCase) {
  const Environment env{"Path=C:\\bin", "TERM=dumb", "no_color=1", "=C:=C:\\"};
  EXPECT_EQ(variable(env, "PATH"), "C:\\bin");
  EXPECT_EQ(variable(env, "Pat"), std::nullopt);
  EXPECT_EQ(without_variables(env, {"NO_COLOR", "term"}), (Environment{"Path=C:\\bin", "=C:=C:\\"}));
  EXPECT_EQ(overlay(env, {"PATH=D:\\new", "X=1"}), (Environment{"TERM=dumb", "no_color=1", "=C:=C:\\", "PATH=D:\\new", "X=1"}));
}

// A variable the user stored after the host started reaches a new shell, expanded.
TEST(Environment, RefreshedFromTheUsersRegistryValues) {
  const wchar_t* name = L"KAVRO_TEST_REFRESH";
  const std::wstring value = L"%SystemRoot%\\kavro";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", name, REG_EXPAND_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  auto env = refreshed_from_registry({"kavro_test_refresh=stale", "KEPT=1"});
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    ::RegDeleteValueW(key, name);
    ::RegCloseKey(key);
  }
  wchar_t root[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  EXPECT_EQ(variable(env, "KAVRO_TEST_REFRESH"), to_utf8(std::wstring(root, n)) + "\\kavro");
  EXPECT_EQ(variable(env, "KEPT"), "1");
  EXPECT_TRUE(variable(env, "Path").has_value());
}

TEST(Utf16, ConvertsBothWaysAndRefusesUnpairedSurrogates) {
  const std::string text = "C:\\Users\\Zoë\\😀";
  EXPECT_EQ(to_utf8(to_wide(text)), text);
  EXPECT_EQ(to_wide(text).size(), 15u);  // the emoji is a surrogate pair
  EXPECT_EQ(to_utf8_strict(std::wstring{L'a', wchar_t(0xD800)}), std::nullopt);
  EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800)}), "a\xEF\xBF\xBD");
  EXPECT_NE(error_text(ERROR_FILE_NOT_FOUND), "");
  EXPECT_EQ(error_text(ERROR_FILE_NOT_FOUND).find('\n'), std::string::npos);
}

TEST(FileProbe, AnswersFromTheRealFileSystem) {
  test::TempFolder dir;
  const std::string file = dir.file("Bash.EXE");
  const std::string folder = dir.file("bash.exe.d");
  ::CloseHandle(::CreateFileW(to_wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ::CreateDirectoryW(to_wide(folder).c_str(), nullptr);
  const auto probe = real_file_probe();
  EXPECT_TRUE(probe.exists(file) && probe.is_regular_file(file) && !probe.is_directory(file));
  EXPECT_TRUE(probe.exists(folder) && probe.is_directory(folder) && !probe.is_regular_file(folder));
  EXPECT_FALSE(probe.exists(dir.file("missing")) || probe.is_regular_file(dir.file("missing")));
  EXPECT_FALSE(probe.is_listed_shell(file));
}

// path_exists is the Git Bash probe: it answers for bash.exe alone, whatever the case.
TEST(FsCommands, PathExistsAnswersOnlyForBashExe) {
  test::TempFolder dir;
  const std::string bash = dir.file("Bash.EXE");
  const std::string other = dir.file("cmd.exe");
  for (const auto& f : {bash, other}) {
    ::CloseHandle(::CreateFileW(to_wide(f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  }
  const auto fs = native_fs_commands();
  EXPECT_TRUE(fs.path_exists(bash));
  EXPECT_TRUE(fs.path_exists(dir.path() + "/bash.exe"));  // either separator
  EXPECT_FALSE(fs.path_exists(other));
  EXPECT_FALSE(fs.path_exists(dir.file("missing\\bash.exe")));
  EXPECT_FALSE(fs.path_exists(dir.path()));
}

TEST(FsCommands, HomeDirectoryIsUserprofileElseTheSystemDrive) {
  wchar_t saved[32768];
  const DWORD had = ::GetEnvironmentVariableW(L"USERPROFILE", saved, 32768);
  const auto fs = native_fs_commands();
  struct Case {
    const wchar_t* value;  // nullptr: unset
    std::string expected;
  };
  for (const Case& c : {Case{L"D:\\Users\\Zoë", "D:\\Users\\Zoë"}, Case{L"", ""}, Case{nullptr, "C:\\"}}) {
    ::SetEnvironmentVariableW(L"USERPROFILE", c.value);
    EXPECT_EQ(fs.get_home_dir(), c.expected);
  }
  ::SetEnvironmentVariableW(L"USERPROFILE", had > 0 ? saved : nullptr);
}

TEST(FolderLock, OneCopyAtATimeHoldsTheDataFolder) {
  test::TempFolder dir;
  const std::string folder = dir.file("data\\com.example");
  {
    auto first = FolderLock::take(folder);  // a missing folder and its parent are made
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(real_file_probe().is_directory(folder));
    auto second = FolderLock::take(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), FolderLock::kInUse);
  }
  // Released with its holder.
  EXPECT_TRUE(FolderLock::take(folder));
}

TEST(FolderLock, RefusesAFileWhereTheFolderShouldBe) {
  test::TempFolder dir;
  const std::string file = dir.file("taken");
  ::CloseHandle(::CreateFileW(to_wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  for (const auto& folder : {file, file + "\\below"}) {
    auto lock = FolderLock::take(folder);
    ASSERT_FALSE(lock) << folder;
    EXPECT_NE(lock.error().find("is not a directory"), std::string::npos) << lock.error();
  }
}

TEST(RestartProgram, IsThisProgramsFile) {
  EXPECT_EQ(to_wide(restart_program_path()), test::self_path());
}

}  // namespace
}  // namespace kavro::platform::win
