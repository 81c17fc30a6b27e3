/*
 * Keeps environments as lists of "NAME=value" strings in UTF-8, read from the process's own block
 * or from two registry keys. Changes go through overlay, which copies the base without the updated
 * names and then appends the updates, so its inputs stay untouched. A refresh lays the registry's
 * variables over a base list; there the user's value replaces the machine's, except that two Path
 * values are joined.
 */
#include "platform/win/environment.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/win/wide.h"

namespace kavro::platform {
namespace {

// An entry without "=" is its own name, as find then gives npos.
std::string name_of(const std::string& entry) {
  // The hidden per-drive directories ("=C:=C:\dir") have their name after the first "=".
  return entry.substr(0, entry.find('=', entry.empty() || entry[0] != '=' ? 0 : 1));
}

// Folds only A to Z; other letters must match byte for byte.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

Environment current_environment() {
  Environment env;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return env;
  // The block is a run of NUL-terminated strings closed by an empty one.
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) env.push_back(win::to_utf8(p));
  ::FreeEnvironmentStringsW(block);
  return env;
}

std::optional<std::string> variable(const Environment& env, const std::string& name) {
  for (const auto& entry : env) {
    // The "=" must follow at once, so "PATHEXT=x" does not answer for "Path".
    if (entry.size() > name.size() && entry[name.size()] == '=' && same_name(entry.substr(0, name.size()), name)) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

Environment without_variables(const Environment& env, const std::vector<std::string>& names) {
  Environment out;
  for (const auto& entry : env) {
    const std::string name = name_of(entry);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); })) {
      out.push_back(entry);
    }
  }
  return out;
}

namespace win {

Environment overlay(const Environment& base, const Environment& updates) {
  std::vector<std::string> names;
  for (const auto& u : updates) names.push_back(name_of(u));
  Environment out = without_variables(base, names);
  out.insert(out.end(), updates.begin(), updates.end());
  return out;
}

namespace {

std::wstring expand(const std::wstring& value) {
  const DWORD n = ::ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
  if (n == 0) return value;
  std::wstring out(n, L'\0');
  const DWORD written = ::ExpandEnvironmentStringsW(value.c_str(), out.data(), n);
  // A count above n means the result outgrew the buffer between the calls; the unexpanded text is
  // kept. On success the count includes the NUL, dropped below.
  if (written == 0 || written > n) return value;
  out.resize(written - 1);
  return out;
}

// The string values of one key, as "NAME=value".
Environment read_key(HKEY root, const wchar_t* path) {
  Environment out;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_len = 16384;
    DWORD type = 0;
    DWORD bytes = 0;
    if (::RegEnumValueW(key, i, name, &name_len, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // A stored string may lack its NUL, so one element is added: 6 bytes give 4.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD value_bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    // The first call replaced the capacity with the name's length.
    name_len = 16384;
    if (::RegEnumValueW(key, i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                        &value_bytes) != ERROR_SUCCESS) {
      continue;
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (type == REG_EXPAND_SZ) value = expand(value);
    out.push_back(to_utf8(std::wstring(name, name_len)) + "=" + to_utf8(value));
  }
  ::RegCloseKey(key);
  return out;
}

}  // namespace

Environment registry_environment() {
  Environment machine = read_key(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  Environment user = read_key(HKEY_CURRENT_USER, L"Environment");
  // Both are read before the overlay, which drops the machine's Path when the user has one.
  auto machine_path = variable(machine, "Path");
  auto user_path = variable(user, "Path");
  Environment out = overlay(machine, user);
  if (machine_path && user_path) out = overlay(out, {"Path=" + *machine_path + ";" + *user_path});
  return out;
}

// Names found only in the base stay, even if since deleted from the registry.
Environment refreshed_from_registry(const Environment& base) { return overlay(base, registry_environment()); }

}  // namespace win
}  // namespace kavro::platform
