/*
 * Reads, searches and merges lists of "NAME=value" entries, and brings a base environment up to
 * date with the registry. One registry snapshot is taken as the program loads and kept; each
 * refresh reads the keys again and hands both snapshots, with the base, to refreshed_environment.
 */
#include "platform/win/environment.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/win/environment_rules.h"
#include "platform/win/wide.h"

namespace kavro::platform {

Environment current_environment() {
  Environment env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // The block is a run of NUL-ended strings closed by an empty one, so each step skips a string
  // and its NUL.
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) env.push_back(win::to_utf8(p));
  ::FreeEnvironmentStringsW(block);
  return env;
}

std::optional<std::string> variable(const Environment& env, const std::string& name) {
  for (const auto& entry : env) {
    // The size test keeps the index in range, and the '=' test rejects longer names: "PATH" passes
    // over "PATHEXT=.COM" because index 4 holds 'E'.
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        win::same_variable_name(entry.substr(0, name.size()), name)) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

Environment without_variables(const Environment& env, const std::vector<std::string>& names) {
  Environment out;
  for (const auto& entry : env) {
    const std::string name = win::entry_name(entry);
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& n) { return win::same_variable_name(n, name); })) {
      out.push_back(entry);
    }
  }
  return out;
}

namespace win {

Environment overlay(const Environment& base, const Environment& updates) {
  std::vector<std::string> names;
  for (const auto& u : updates) names.push_back(entry_name(u));
  Environment out = without_variables(base, names);
  // The base has lost every updated name by now, so an update replaces its entry instead of
  // standing beside it.
  out.insert(out.end(), updates.begin(), updates.end());
  return out;
}

RegistryKey read_environment_key(HKEY root, const std::wstring& path) {
  RegistryKey out;
  HKEY key = nullptr;
  // A key that cannot be opened gives an empty list, just as a key without values does.
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return out;
  DWORD longest_name = 0;
  DWORD largest_data = 0;
  ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest_name, &largest_data,
                     nullptr, nullptr);
  std::wstring name(std::max<DWORD>(longest_name, 256) + 1, L'\0');
  std::wstring data(largest_data / sizeof(wchar_t) + 2, L'\0');
  for (DWORD i = 0;;) {
    // RegEnumValueW overwrites both lengths with what it stored, so they are set back to the full
    // capacity on every pass.
    DWORD name_len = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LSTATUS r =
        ::RegEnumValueW(key, i, name.data(), &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes);
    if (r == ERROR_MORE_DATA) {
      // The value grew since the key was measured: read it again with room for it.
      name.resize(16384);
      // Doubling makes the buffer grow even when only the name was too long. The index i has not
      // moved, so the next pass reads the same value.
      data.resize(std::max<size_t>(data.size() * 2, bytes / sizeof(wchar_t) + 2));
      continue;
    }
    if (r != ERROR_SUCCESS) break;
    ++i;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // Stored strings need not end in a NUL, and may hold one early.
    const size_t chars = std::min<size_t>(bytes / sizeof(wchar_t), data.size());
    const std::wstring value(data.data(), wcsnlen(data.data(), chars));
    // References such as %NAME% stay unexpanded here; the flag records that the value may hold
    // them.
    out.push_back({to_utf8(std::wstring_view(name.data(), name_len)), to_utf8(value), type == REG_EXPAND_SZ});
  }
  ::RegCloseKey(key);
  return out;
}

RegistrySnapshot read_registry_environment() {
  RegistrySnapshot s;
  s.machine =
      read_environment_key(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  s.user = read_environment_key(HKEY_CURRENT_USER, L"Environment");
  s.volatile_env = read_environment_key(HKEY_CURRENT_USER, L"Volatile Environment");
  DWORD session = 0;
  if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
    s.session = read_environment_key(HKEY_CURRENT_USER, L"Volatile Environment\\" + std::to_wstring(session));
  }
  return s;
}

namespace {

const RegistrySnapshot& registry_at_start() {
  // Initialised on the first call only; later calls return the same snapshot, however the registry
  // has changed.
  static const RegistrySnapshot at_start = read_registry_environment();
  return at_start;
}

// Taken as the program loads, so that "deleted since the host started" means what it says.
[[maybe_unused]] const bool start_taken = (registry_at_start(), true);

}  // namespace

Environment refreshed_from_registry(const Environment& base) {
  return refreshed_environment(base, registry_at_start(), read_registry_environment());
}

}  // namespace win
}  // namespace kavro::platform
