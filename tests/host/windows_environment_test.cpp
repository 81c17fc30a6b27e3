// The Windows edition's rule for a new shell's environment: the host's start environment refreshed from
// the registry's keys. Plain logic, so it runs in every build.
#include "platform/win/environment_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavro::platform::win {
namespace {

// sz makes a plain value and ex an expandable one, told apart by the third field. It decides
// whether references in the data are replaced: the table below expects sz("C", "%B%") to come out
// as the literal C=%B%, while ex("A", "%B%\\a") becomes A=b\a.
RegistryValue sz(std::string name, std::string data) { return {std::move(name), std::move(data), false}; }
RegistryValue ex(std::string name, std::string data) { return {std::move(name), std::move(data), true}; }

// Returns whole NAME=value entries, so comparing one also checks how the name is spelled. All
// matches are kept, which lets the caller notice a name that is set twice in different spellings.
std::vector<std::string> entries_named(const Environment& env, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : env) {
    if (same_variable_name(entry_name(e), name)) out.push_back(e);
  }
  return out;
}

// name becomes part of the test's name, so it must be unique in its table and hold only letters,
// digits and underscores.
struct ExpandCase {
  const char* name;
  std::string value;
  std::string expected;
};

class ExpandReferences : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandReferences, AgainstTheGivenBlock) {
  // TOOLS holds a reference itself, so expanding %TOOLS% shows that a result is not expanded
  // again. The name =C: begins with an equals sign and so ends at the second one. EMPTY is set
  // without a value, unlike NOPE, which is absent and must keep its percent signs.
  const Environment env{"SystemRoot=C:\\Windows", "TOOLS=%SystemRoot%\\tools", "=C:=C:\\work", "EMPTY="};
  EXPECT_EQ(expand_references(GetParam().value, env), GetParam().expected);
}

// In %NOPE%SystemRoot% the first two percent signs enclose NOPE, which is unset, so that text
// stays with both signs and the third has no partner. If the second sign could open a new
// reference, the result would be %NOPEC:\Windows.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpandReferences,
    ::testing::Values(ExpandCase{"whole", "%SystemRoot%", "C:\\Windows"},
                      ExpandCase{"name_case_ignored", "%SYSTEMROOT%\\x", "C:\\Windows\\x"},
                      ExpandCase{"twice", "%systemroot%;%SystemRoot%\\a", "C:\\Windows;C:\\Windows\\a"},
                      ExpandCase{"unset_kept", "%NOPE%\\bin", "%NOPE%\\bin"},
                      ExpandCase{"unset_closes_its_own", "%NOPE%SystemRoot%", "%NOPE%SystemRoot%"},
                      ExpandCase{"not_again", "%TOOLS%", "%SystemRoot%\\tools"},
                      ExpandCase{"lone_percent", "100% sure", "100% sure"},
                      ExpandCase{"empty_reference", "a%%b", "a%%b"},
                      ExpandCase{"unclosed", "x%SystemRoot", "x%SystemRoot"},
                      ExpandCase{"empty_value", "[%EMPTY%]", "[]"},
                      ExpandCase{"hidden_drive_directory", "%=C:%", "C:\\work"}),
    [](const auto& p) { return std::string(p.param.name); });

// started_with is the host's own block, at_start the registry when the host started, and now the
// registry at the refresh. expected pairs a name with its complete entry, not just the value;
// names left out of it are not checked.
struct RefreshCase {
  const char* name;
  Environment started_with;
  RegistrySnapshot at_start;
  RegistrySnapshot now;
  std::vector<std::pair<std::string, std::optional<std::string>>> expected;  // nothing: not set
};

class RefreshedEnvironment : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshedEnvironment, FollowsWindowsOrder) {
  const auto& c = GetParam();
  const Environment env = refreshed_environment(c.started_with, c.at_start, c.now);
  for (const auto& [name, value] : c.expected) {
    const auto found = entries_named(env, name);
    if (!value) {
      // The message is built only when the check fails, so found.front() is not reached on an
      // empty vector.
      EXPECT_TRUE(found.empty()) << name << " is still set: " << found.front();
      continue;
    }
    // ASSERT ends the test on a missing or doubled name, because front() below needs an element.
    ASSERT_EQ(found.size(), 1u) << name << " is set " << found.size() << " times";
    EXPECT_EQ(found.front(), *value);
  }
}

// SystemRoot is in none of the keys stock() fills in by itself, so the expected system paths
// depend on this entry staying in the block.
const Environment kHost{"SystemRoot=C:\\Windows", "USERPROFILE=C:\\Users\\zoe", "USERNAME=zoe"};

// Appends without replacing, so a name already in kHost ends up there twice: adding username=zoe
// leaves USERNAME=zoe in place, which the one_spelling_of_a_name case needs.
Environment host_with(std::vector<std::string> more) {
  Environment env = kHost;
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The keys of a stock Windows installation, as far as these cases need them.
RegistrySnapshot stock(RegistryKey user = {}, RegistryKey machine_more = {}) {
  RegistrySnapshot s;
  // Path must stay at index 1, since a case below erases it by position. USERNAME differs from the
  // volatile key's and TEMP from the user's, so a result shows which key won.
  s.machine = {sz("USERNAME", "SYSTEM"), ex("Path", "%SystemRoot%\\system32;%SystemRoot%"),
               ex("TEMP", "%SystemRoot%\\TEMP"), sz("PATHEXT", ".COM;.EXE;.BAT")};
  s.machine.insert(s.machine.end(), machine_more.begin(), machine_more.end());
  s.user = {ex("TEMP", "%USERPROFILE%\\AppData\\Local\\Temp")};
  s.user.insert(s.user.end(), user.begin(), user.end());
  s.volatile_env = {sz("USERNAME", "zoe"), sz("USERPROFILE", "C:\\Users\\zoe"), sz("SESSIONNAME", "Console")};
  return s;
}

const std::string kSystemPath = "C:\\Windows\\system32;C:\\Windows";

// The case with the launcher's Path entries, traced: the host starts with C:\ide\bin, the system
// folders and C:\Users\zoe\old. The registry at the start accounts for all but C:\ide\bin, which
// is therefore the launcher's. The registry now gives the system folders and C:\Users\zoe\new, and
// the launcher's entry goes behind them, so old disappears and C:\ide\bin moves from first to
// last.
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshedEnvironment,
    ::testing::Values(
        RefreshCase{"volatile_username_over_the_machines", kHost, stock(), stock(),
                    {{"USERNAME", "USERNAME=zoe"}}},
        RefreshCase{"session_key_last",
                    kHost,
                    stock(),
                    [] {
                      auto s = stock();
                      // SESSIONNAME is Console in the volatile key, so RDP-Tcp#3 in the result
                      // shows that the session key is applied over it.
                      s.session = {sz("SESSIONNAME", "RDP-Tcp#3"), sz("CLIENTNAME", "desk")};
                      return s;
                    }(),
                    {{"SESSIONNAME", "SESSIONNAME=RDP-Tcp#3"}, {"CLIENTNAME", "CLIENTNAME=desk"}}},
        RefreshCase{"user_over_machine_expanded_with_the_defaults", kHost, stock(), stock(),
                    {{"TEMP", "TEMP=C:\\Users\\zoe\\AppData\\Local\\Temp"}}},
        RefreshCase{"expanded_against_the_block_not_the_host",
                    host_with({"KAVRO_ROOT=D:\\stale"}),
                    stock({}, {sz("KAVRO_ROOT", "D:\\stale")}),
                    stock({ex("TOOLS", "%KAVRO_ROOT%\\bin"), ex("NEW", "%ADDED%\\x")},
                          {sz("KAVRO_ROOT", "D:\\fresh"), sz("ADDED", "E:\\added")}),
                    {{"TOOLS", "TOOLS=D:\\fresh\\bin"}, {"NEW", "NEW=E:\\added\\x"}}},
        RefreshCase{"plain_values_before_expandable_ones_in_a_key", kHost, stock(),
                    stock({ex("A", "%B%\\a"), sz("B", "b"), sz("C", "%B%")}),
                    {{"A", "A=b\\a"}, {"C", "C=%B%"}}},
        RefreshCase{"path_is_the_machines_then_the_users", host_with({"Path=" + kSystemPath}), stock(),
                    stock({ex("PATH", "%USERPROFILE%\\bin")}),
                    {{"Path", "Path=" + kSystemPath + ";C:\\Users\\zoe\\bin"}}},
        RefreshCase{"an_empty_user_path_adds_no_separator", host_with({"Path=" + kSystemPath}), stock(),
                    stock({sz("Path", "")}), {{"Path", "Path=" + kSystemPath}}},
        RefreshCase{"a_user_path_alone",
                    host_with({"Path=C:\\Users\\zoe\\bin"}),
                    RegistrySnapshot{{}, {sz("Path", "C:\\Users\\zoe\\bin")}, {}, {}},
                    RegistrySnapshot{{}, {sz("Path", "C:\\Users\\zoe\\bin")}, {}, {}},
                    {{"Path", "Path=C:\\Users\\zoe\\bin"}}},
        RefreshCase{"other_lists_are_replaced", kHost, stock(), stock({sz("PATHEXT", ".EXE")}),
                    {{"PATHEXT", "PATHEXT=.EXE"}}},
        RefreshCase{"deleted_since_the_start_is_gone_the_launchers_own_stays",
                    host_with({"KAVRO_OLD=1", "LAUNCHED_BY=ide", "=C:=C:\\work"}),
                    stock({sz("KAVRO_OLD", "1")}),
                    stock(),
                    {{"KAVRO_OLD", std::nullopt}, {"LAUNCHED_BY", "LAUNCHED_BY=ide"}, {"=C:", "=C:=C:\\work"}}},
        RefreshCase{"one_spelling_of_a_name", host_with({"username=zoe", "pathext=.X"}), stock(), stock(),
                    {{"USERNAME", "USERNAME=zoe"}, {"PATHEXT", "PATHEXT=.COM;.EXE;.BAT"}}},
        RefreshCase{"the_launchers_path_entries_follow_the_registrys",
                    host_with({"PATH=C:\\ide\\bin;" + kSystemPath + ";C:\\Users\\zoe\\old"}),
                    stock({sz("Path", "C:\\Users\\zoe\\old")}),
                    stock({sz("Path", "C:\\Users\\zoe\\new")}),
                    {{"Path", "Path=" + kSystemPath + ";C:\\Users\\zoe\\new;C:\\ide\\bin"}}},
        RefreshCase{"path_entries_compared_ignoring_case_and_a_final_separator",
                    host_with({"Path=c:\\WINDOWS\\System32\\;C:\\Tools;c:\\tools\\;C:\\"}),
                    RegistrySnapshot{},
                    stock(),
                    {{"Path", "Path=" + kSystemPath + ";C:\\Tools;C:\\"}}},
        RefreshCase{"no_path_in_the_registry_keeps_the_hosts", host_with({"Path=C:\\a;;C:\\b"}), RegistrySnapshot{},
                    RegistrySnapshot{}, {{"Path", "Path=C:\\a;;C:\\b"}}},
        RefreshCase{"a_path_taken_out_of_the_registry_leaves_the_launchers_entries",
                    host_with({"Path=" + kSystemPath + ";C:\\ide\\bin"}),
                    stock(),
                    [] {
                      auto s = stock();
                      // Erases the machine's Path. The registry at the start still has it, so the
                      // system folders count as the registry's and go, and C:\ide\bin remains.
                      s.machine.erase(s.machine.begin() + 1);
                      return s;
                    }(),
                    {{"Path", "Path=C:\\ide\\bin"}}},
        RefreshCase{"empty_values_set_nothing",
                    host_with({"KAVRO_EMPTIED=1"}),
                    stock({sz("KAVRO_EMPTIED", "1")}),
                    stock({sz("KAVRO_EMPTIED", ""), ex("PATHEXT", "")}),
                    {{"KAVRO_EMPTIED", std::nullopt}, {"PATHEXT", "PATHEXT=.COM;.EXE;.BAT"}}},
        RefreshCase{"names_that_cannot_be_variables_are_left_out", kHost, stock(),
                    stock({sz("", "default"), sz("A=B", "x")}), {{"A", std::nullopt}, {"", std::nullopt}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kavro::platform::win
