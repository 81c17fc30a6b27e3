#pragma once
// How the Windows edition builds a new shell's environment from the registry. Plain logic with no Windows
// call, so every build compiles and tests it; environment.cpp reads the keys.
#include <string>
#include <vector>

#include "platform/environment.h"

namespace kavro::platform::win {

// Variable names match ignoring case, as on Windows.
bool same_variable_name(const std::string& a, const std::string& b);

// The name of an entry "NAME=value"; the hidden per-drive directories ("=C:=C:\dir") have theirs after the
// leading "=".
std::string entry_name(const std::string& entry);

// `env` with `name` set to `value`, under this spelling of the name (an entry of another spelling goes).
Environment with_variable(const Environment& env, const std::string& name, const std::string& value);

// `%NAME%` references replaced by their values in `env`, once (a value put in is not expanded again); a
// reference to a name `env` lacks stays as written, its closing "%" with it, as ExpandEnvironmentStrings does.
std::string expand_references(const std::string& value, const Environment& env);

// One string value of an environment key.
struct RegistryValue {
  std::string name;
  std::string data;
  bool expand = false;  // REG_EXPAND_SZ
};
using RegistryKey = std::vector<RegistryValue>;

// The keys a user's environment is made of, in the order Windows applies them.
struct RegistrySnapshot {
  RegistryKey machine;       // HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment
  RegistryKey user;          // HKCU\Environment
  RegistryKey volatile_env;  // HKCU\Volatile Environment (the log-on's USERNAME, USERPROFILE, APPDATA, ...)
  RegistryKey session;       // HKCU\Volatile Environment\<session id>, where present
};

// The environment a new shell starts from: the host's start environment (`started_with`) with the
// registry as it is `now` applied over it, machine key first, then the user's, then the volatile ones;
// values expanded against the block built so far, an empty one setting nothing; Path (and LibPath,
// Os2LibPath) the machine's value followed by the user's; a variable the registry had `at_start` and no
// longer has is gone; and the entries of the host's own Path that the registry did not give at the start
// are kept at the end of Path. docs/windows.md has the whole rule and why.
Environment refreshed_environment(const Environment& started_with, const RegistrySnapshot& at_start,
                                  const RegistrySnapshot& now);

}  // namespace kavro::platform::win
