#include <windows.h>

#include "platform/account.h"
#include "platform/win/wide.h"

namespace kavro::platform {

std::optional<std::string> home_dir() {
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (n == 0) return std::nullopt;  // an empty value still needs room for its terminator
  std::wstring value(n, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(L"USERPROFILE", value.data(), n);
  if (written >= n) return std::nullopt;  // changed meanwhile; the host sets no variables
  value.resize(written);
  return win::to_utf8_strict(value);
}

std::string login_shell() { return {}; }

}  // namespace kavro::platform
