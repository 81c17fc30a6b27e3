#include <windows.h>

#include <optional>

#include "platform/file_probe.h"
#include "platform/win/wide.h"

namespace kavro::platform {
namespace {

// The attributes of what a path names, following links (a reparse point answers for its target).
std::optional<DWORD> attributes(const std::string& path) {
  const std::wstring wide = win::to_wide(path);
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attrs;
  win::UniqueHandle target(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target.valid() || !::GetFileInformationByHandle(target.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

bool is_file(const std::string& path) {
  auto attrs = attributes(path);
  return attrs && (*attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

FileProbe real_file_probe() {
  FileProbe p;
  p.exists = [](const std::string& path) { return attributes(path).has_value(); };
  p.is_regular_file = is_file;
  p.is_directory = [](const std::string& path) {
    auto attrs = attributes(path);
    return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  // Windows runs a file by its extension, not by a permission bit; the policy allows only .exe shells.
  p.is_executable_file = is_file;
  // Windows keeps no list of login shells.
  p.is_listed_shell = [](const std::string&) { return false; };
  return p;
}

}  // namespace kavro::platform
