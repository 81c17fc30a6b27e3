#include "platform/folder_lock.h"

#include <windows.h>

#include "platform/win/wide.h"

namespace kavro::platform {

struct FolderLock::Held {
  win::UniqueHandle file;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;

Status make_folders(const std::string& dir) {
  if (dir.empty()) return ok_status();
  const std::wstring wide = win::to_wide(dir);
  // A drive ("C:") or a share answers as a folder, which ends the walk up.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ok_status() : Status(Error{dir + " is not a directory"});
  }
  const auto separator = dir.find_last_of("\\/");
  if (separator != std::string::npos) {
    if (Status parent = make_folders(dir.substr(0, separator)); !parent) return parent;
  }
  if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error{"cannot create " + dir + ": " + win::last_error_text()};
  }
  return ok_status();
}

Expected<FolderLock> FolderLock::take(const std::string& dir) {
  if (Status made = make_folders(dir); !made) return Error{made.error()};
  const std::string path = dir + "\\" + kFileName;
  // Unshared: a second open fails while this handle lives, and the system closes it when the copy ends.
  win::UniqueHandle file(::CreateFileW(win::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return Error{kInUse};
    return Error{"cannot open " + path + ": " + win::error_text(err)};
  }
  return FolderLock(std::make_unique<Held>(Held{std::move(file)}));
}

}  // namespace kavro::platform
