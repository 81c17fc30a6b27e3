#include "platform/process_info.h"

#include <windows.h>

#include "platform/win/wide.h"

namespace kavro::platform {

// Windows offers no call for another process's current directory (it sits in that process's memory);
// shells report it in their prompt's directory URL instead.
Expected<std::optional<std::string>> current_directory(const ProcessHandle& /*process*/) {
  return Error{"the directory of another process cannot be read on Windows"};
}

// Not asked on Windows: a pseudo console has no foreground process group to name.
Expected<std::string> process_name(std::int64_t /*pid*/) {
  return Error{"process names are not read on Windows"};
}

std::string host_name() {
  wchar_t name[256];
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &n)) return "";
  return win::to_utf8(std::wstring_view(name, n));
}

}  // namespace kavro::platform
