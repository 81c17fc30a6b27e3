// The Windows backend's own rules on the real system: command lines, environment blocks, the registry's
// environment and its expansion, UTF-16, the file probe, the two file-system commands, the data folder's lock
// and the restart's program.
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
  // The array and the strings it points to come in one allocation, so the arguments are copied
  // into `out` before the single LocalFree releases them.
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> out(argv, argv + argc);
  ::LocalFree(argv);
  return out;
}

TEST(CommandLine, EveryArgumentComesBackExactly) {
  // These are the cases that quoting gets wrong most easily. An empty argument must not vanish,
  // and the final backslash of `C:\Program Files\` would escape the closing quote if it were not
  // doubled, while the backslashes inside `a\\b` stand before no quote and stay literal.
  const std::vector<std::string> args{"-NoLogo", "two words", "", "say \"hi\"", "C:\\Program Files\\",
                                      "a\\\\b", "\\\"", "tab\there", "trailing\\\\", "é 😀"};
  const std::string arg0 = "C:\\Program Files\\Git\\bin\\bash.exe";
  // The parsed line starts with the program itself, so it leads the expected list; its space makes
  // it need quotes too.
  std::vector<std::wstring> expected{to_wide(arg0)};
  for (const auto& a : args) expected.push_back(to_wide(a));
  EXPECT_EQ(split(command_line(arg0, args)), expected);
  EXPECT_EQ(command_line("cmd.exe", {}), L"cmd.exe");  // nothing quoted that needs none
}

TEST(EnvironmentBlock, SortedIgnoringCaseAndEndedTwice) {
  // Out of order on purpose: sorting by raw code units would put `b` after `Path`. `=C:=C:\x` is
  // kept because its name is `=C:`, whereas `=bad` has no second equals sign and `noequals` has
  // none, so both are dropped.
  const std::wstring block = environment_block({L"b=2", L"=C:=C:\\x", L"A=1", L"Path=p", L"=bad", L"noequals"});
  // The explicit length keeps the string from stopping at its first NUL: 8+1 for the drive entry,
  // 3+1 twice, 6+1 for Path, and one more NUL that ends the block, 25 in total.
  EXPECT_EQ(block, std::wstring(L"=C:=C:\\x\0A=1\0b=2\0Path=p\0\0", 25));
  // Even with no variables the block needs both NULs, as its end is marked by an empty string.
  EXPECT_EQ(environment_block({}), std::wstring(L"\0\0", 2));
}

TEST(Environment, NamesMatchIgnoringCase) {
  const Environment env{"Path=C:\\bin", "TERM=dumb", "no_color=1", "=C:=C:\\"};
  EXPECT_EQ(variable(env, "PATH"), "C:\\bin");
  // A prefix of a name is no match; the whole name up to the equals sign has to agree.
  EXPECT_EQ(variable(env, "Pat"), std::nullopt);
  EXPECT_EQ(without_variables(env, {"NO_COLOR", "term"}), (Environment{"Path=C:\\bin", "=C:=C:\\"}));
  // An overlaid variable replaces the old entry whatever its case: `Path=C:\bin` goes and
  // `PATH=D:\new` is appended with its own spelling. The untouched entries keep their order.
  EXPECT_EQ(overlay(env, {"PATH=D:\\new", "X=1"}), (Environment{"TERM=dumb", "no_color=1", "=C:=C:\\", "PATH=D:\\new", "X=1"}));
}

// The machine-wide variables, under HKEY_LOCAL_MACHINE. The tests that write here need a process
// with the rights to change that key.
const wchar_t* const kMachineKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string system_root() {
  wchar_t root[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  // On success the call returns the length without the NUL, so n is exactly the number of
  // characters to take.
  return to_utf8(std::wstring(root, n));
}

// The data of the first value whose name matches ignoring case, just as the key holds it:
// references in it are not expanded.
std::optional<std::string> value_in(const RegistryKey& key, const std::string& name) {
  for (const auto& v : key) {
    if (same_variable_name(v.name, name)) return v.data;
  }
  return std::nullopt;
}

// Our expansion gives what Windows' own gives, for the same block.
TEST(Environment, ExpansionMatchesExpandEnvironmentStrings) {
  ::SetEnvironmentVariableW(L"KAVRO_X_A", L"a");
  ::SetEnvironmentVariableW(L"KAVRO_X_REF", L"%KAVRO_X_A%");
  ::SetEnvironmentVariableW(L"KAVRO_X_EMPTY", L"");
  // Taken after the three variables are set, so that our expansion and Windows' own work from the
  // same values.
  const Environment env = current_environment();
  // The expected text comes from Windows rather than from a table. The list covers unknown names,
  // a percent sign without a partner, an empty value, references side by side, and a value that
  // itself contains a reference, which shows whether expansion is repeated.
  for (const std::wstring value :
       {L"%KAVRO_X_A%", L"%kavro_x_a%\\x", L"%NOPE_KAVRO%", L"%NOPE_KAVRO%KAVRO_X_A%", L"%KAVRO_X_REF%",
        L"100% sure", L"a%%b", L"x%KAVRO_X_A", L"[%KAVRO_X_EMPTY%]", L"%SystemRoot%;%KAVRO_X_A%%KAVRO_X_A%"}) {
    // With no buffer the call only returns the size needed, in characters and including the NUL: 2
    // for a result of `a`.
    const DWORD n = ::ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring windows(n, L'\0');
    ::ExpandEnvironmentStringsW(value.c_str(), windows.data(), n);
    // Drops that NUL so the strings compare equal; the check for 0 keeps n - 1 from wrapping
    // around if the call failed.
    windows.resize(n > 0 ? n - 1 : 0);
    EXPECT_EQ(expand_references(to_utf8(value), env), to_utf8(windows)) << to_utf8(value);
  }
  // The process environment is shared with the tests that run later, so the variables are deleted
  // again.
  for (const wchar_t* name : {L"KAVRO_X_A", L"KAVRO_X_REF", L"KAVRO_X_EMPTY"}) ::SetEnvironmentVariableW(name, nullptr);
}

// The string values come back as stored: expandable ones marked and not expanded, other types left out,
// values without their NUL or longer than a page whole.
TEST(Environment, ReadsAKeysStringValuesAsStored) {
  const wchar_t* key = L"Software\\Kavro Test\\Environment";
  // 80,000 bytes as UTF-16, too much for a reader with a small fixed buffer.
  const std::wstring long_value(40000, L'x');
  {
    test::RegistryValueScope expandable(HKEY_CURRENT_USER, key, L"Expandable");
    test::RegistryValueScope plain(HKEY_CURRENT_USER, key, L"Plain");
    test::RegistryValueScope unterminated(HKEY_CURRENT_USER, key, L"Unterminated");
    test::RegistryValueScope wide(HKEY_CURRENT_USER, key, L"Long");
    test::RegistryValueScope number(HKEY_CURRENT_USER, key, L"Number");
    ASSERT_TRUE(expandable.set(REG_EXPAND_SZ, L"%SystemRoot%\\x"));
    ASSERT_TRUE(plain.set(REG_SZ, L"Zoë 😀"));
    // The size of 6 bytes leaves the NUL out, so a reader that trusts the terminator or blindly
    // cuts the last character would not return `abc`.
    ASSERT_TRUE(unterminated.set(REG_SZ, L"abc", 3 * sizeof(wchar_t)));
    ASSERT_TRUE(wide.set(REG_SZ, long_value));
    const DWORD one = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Number", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);

    const RegistryKey read = read_environment_key(HKEY_CURRENT_USER, key);
    // Four of the five values written: the REG_DWORD one is skipped.
    ASSERT_EQ(read.size(), 4u);
    const auto find = [&](const std::string& name) {
      for (const auto& v : read) {
        if (v.name == name) return v;
      }
      // A placeholder makes a missing value fail the comparisons below instead of ending the test
      // in a bad access.
      return RegistryValue{"(missing)", "", false};
    };
    EXPECT_TRUE(find("Expandable").expand);
    EXPECT_EQ(find("Expandable").data, "%SystemRoot%\\x");
    EXPECT_FALSE(find("Plain").expand);
    EXPECT_EQ(find("Plain").data, "Zoë 😀");
    EXPECT_EQ(find("Unterminated").data, "abc");
    EXPECT_EQ(find("Long").data, to_utf8(long_value));
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro Test");
  // A key that does not exist reads as an empty list, not as an error.
  EXPECT_TRUE(read_environment_key(HKEY_CURRENT_USER, key).empty());
}

// The registry's environment as Windows builds it: the machine-wide USERNAME=SYSTEM of a stock system loses
// to the log-on's, a value refers to one the machine key gained since the host started (which an empty
// user value leaves alone), and a variable deleted since then is gone.
TEST(Environment, RefreshFollowsTheRegistryAsItIsNow) {
  test::RegistryValueScope machine_username(HKEY_LOCAL_MACHINE, kMachineKey, L"USERNAME");
  test::RegistryValueScope machine_root(HKEY_LOCAL_MACHINE, kMachineKey, L"KAVRO_TEST_ROOT");
  test::RegistryValueScope user_ref(HKEY_CURRENT_USER, L"Environment", L"KAVRO_TEST_REF");
  test::RegistryValueScope user_gone(HKEY_CURRENT_USER, L"Environment", L"KAVRO_TEST_GONE");
  test::RegistryValueScope user_root(HKEY_CURRENT_USER, L"Environment", L"KAVRO_TEST_ROOT");
  ASSERT_TRUE(machine_username.set(REG_SZ, L"SYSTEM"));
  ASSERT_TRUE(user_gone.set(REG_SZ, L"1"));
  // Stands for the host's start, so it must be read after KAVRO_TEST_GONE is stored and before the
  // changes below; the refresh tells a deleted variable by its presence here and its absence
  // later.
  const RegistrySnapshot at_start = read_registry_environment();
  const auto logged_on = value_in(at_start.volatile_env, "USERNAME");
  ASSERT_TRUE(logged_on.has_value()) << "no USERNAME under HKCU\\Volatile Environment";
  EXPECT_EQ(value_in(at_start.machine, "USERNAME"), "SYSTEM");

  user_gone.remove();
  ASSERT_TRUE(machine_root.set(REG_SZ, L"D:\\kavro"));
  ASSERT_TRUE(user_root.set(REG_SZ, L""));  // sets nothing: the machine's stays
  ASSERT_TRUE(user_ref.set(REG_EXPAND_SZ, L"%KAVRO_TEST_ROOT%\\bin;%SystemRoot%"));
  Environment started_with = current_environment();
  // The host would have inherited this variable at its start. Without it the check that it
  // disappears would prove nothing.
  started_with.push_back("KAVRO_TEST_GONE=1");
  const Environment env = refreshed_environment(started_with, at_start, read_registry_environment());
  EXPECT_EQ(variable(env, "USERNAME"), logged_on);
  EXPECT_EQ(variable(env, "KAVRO_TEST_REF"), "D:\\kavro\\bin;" + system_root());
  EXPECT_EQ(variable(env, "KAVRO_TEST_GONE"), std::nullopt);
}

// A shell started now sees a variable the user stored after the host started, its log-on's USERNAME
// whatever the machine key says, and the folders the host's launcher put on Path after the registry's.
TEST(Environment, RefreshedFromTheUsersRegistryValues) {
  test::RegistryValueScope stored(HKEY_CURRENT_USER, L"Environment", L"KAVRO_TEST_REFRESH");
  test::RegistryValueScope machine_username(HKEY_LOCAL_MACHINE, kMachineKey, L"USERNAME");
  ASSERT_TRUE(stored.set(REG_EXPAND_SZ, L"%SystemRoot%\\kavro"));
  ASSERT_TRUE(machine_username.set(REG_SZ, L"SYSTEM"));
  const auto logged_on = value_in(read_environment_key(HKEY_CURRENT_USER, L"Volatile Environment"), "USERNAME");
  ASSERT_TRUE(logged_on.has_value()) << "no USERNAME under HKCU\\Volatile Environment";
  const std::string host_path = variable(current_environment(), "Path").value_or("");
  // The stale name is in lower case to show that the registry's value replaces it regardless of
  // case, and KEPT, which the registry lacks, must survive. The launcher's folder goes in front of
  // the host's path, yet is expected at the end.
  const auto env = refreshed_from_registry({"kavro_test_refresh=stale", "KEPT=1", "SystemRoot=" + system_root(),
                                            "PATH=C:\\kavro-launcher\\bin;" + host_path});
  EXPECT_EQ(variable(env, "KAVRO_TEST_REFRESH"), system_root() + "\\kavro");
  EXPECT_EQ(variable(env, "KEPT"), "1");
  EXPECT_EQ(variable(env, "USERNAME"), logged_on);
  const std::string path = variable(env, "Path").value_or("");
  EXPECT_EQ(path.find(system_root() + "\\system32"), 0u) << path;
  EXPECT_EQ(path.substr(path.rfind(';') + 1), "C:\\kavro-launcher\\bin") << path;
}

// The session's own key under the volatile one is read, for this process's session.
TEST(Environment, ReadsThisSessionsVolatileKey) {
  DWORD session = 0;
  ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
  const std::wstring key = L"Volatile Environment\\" + std::to_wstring(session);
  HKEY existing = nullptr;
  // Remembers whether the key was there before, so that the end of the test deletes it only if the
  // test created it.
  const bool had_key = ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS;
  if (had_key) ::RegCloseKey(existing);
  {
    test::RegistryValueScope name(HKEY_CURRENT_USER, key, L"KAVRO_TEST_SESSION");
    ASSERT_TRUE(name.set(REG_SZ, L"RDP-Tcp#3"));
    EXPECT_EQ(value_in(read_registry_environment().session, "KAVRO_TEST_SESSION"), "RDP-Tcp#3");
  }
  if (!had_key) ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

TEST(Utf16, ConvertsBothWaysAndRefusesUnpairedSurrogates) {
  const std::string text = "C:\\Users\\Zoë\\😀";
  EXPECT_EQ(to_utf8(to_wide(text)), text);
  // 13 characters up to the last backslash, then two UTF-16 units for the emoji.
  EXPECT_EQ(to_wide(text).size(), 15u);  // the emoji is a surrogate pair
  EXPECT_EQ(to_utf8_strict(std::wstring{L'a', wchar_t(0xD800)}), std::nullopt);
  // The lenient conversion puts U+FFFD, here as its three UTF-8 bytes, where the strict one gives
  // no result.
  EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0xD800)}), "a\xEF\xBF\xBD");
  EXPECT_NE(error_text(ERROR_FILE_NOT_FOUND), "");
  // Windows ends its system messages with a line break, which must not reach the caller's text.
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
  // Both files exist, so the refusal of cmd.exe below can only come from its name.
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
  // Room for the longest value a variable can have, 32,767 characters and the NUL, so the original
  // can be put back whole.
  wchar_t saved[32768];
  const DWORD had = ::GetEnvironmentVariableW(L"USERPROFILE", saved, 32768);
  const auto fs = native_fs_commands();
  struct Case {
    const wchar_t* value;  // nullptr: unset
    std::string expected;
  };
  // Set but empty and unset are different cases: the empty value is returned as it is, and only
  // the unset one falls back to the drive.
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
    // Refused even though the same process asks, while `first` is still in scope and holds the
    // lock.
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
  // The file is once the folder itself and once its parent; both must give the same explanation.
  for (const auto& folder : {file, file + "\\below"}) {
    auto lock = FolderLock::take(folder);
    ASSERT_FALSE(lock) << folder;
    EXPECT_NE(lock.error().find("is not a directory"), std::string::npos) << lock.error();
  }
}

TEST(RestartProgram, IsThisProgramsFile) {
  // Compared as UTF-16, the form self_path returns, so the two paths must agree in spelling and
  // case.
  EXPECT_EQ(to_wide(restart_program_path()), test::self_path());
}

}  // namespace
}  // namespace kavro::platform::win
