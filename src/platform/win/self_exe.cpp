#include <windows.h>

#include "platform/self_exe.h"
#include "platform/win/wide.h"

namespace kavro::platform {

std::string restart_program_path() {
  // Paths may pass MAX_PATH; the buffer grows until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return win::to_utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace kavro::platform
