#pragma once
// A stand-in for a shell's process tree, started from this very test program:
//   --kavro-helper sleep              sleeps for a minute
//   --kavro-helper tree <file>        starts "sleep" as its own child, writes that child's process id to
//                                     <file> (written whole, then renamed into place), and sleeps
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/wide.h"

namespace kavro::test {

inline std::wstring self_path() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return std::wstring(buf, n);
}

inline int run_helper(int argc, char** argv) {
  if (argc >= 1 && std::string(argv[0]) == "sleep") {
    ::Sleep(60000);
    return 0;
  }
  if (argc >= 2 && std::string(argv[0]) == "tree") {
    std::wstring line = L"\"" + self_path() + L"\" --kavro-helper sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(self_path().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      return 2;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    const std::wstring target = platform::win::to_wide(argv[1]);
    const std::wstring partial = target + L".part";
    HANDLE f = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    const std::string id = std::to_string(pi.dwProcessId);
    DWORD put = 0;
    ::WriteFile(f, id.data(), static_cast<DWORD>(id.size()), &put, nullptr);
    ::CloseHandle(f);
    ::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    ::Sleep(60000);
    return 0;
  }
  return 1;
}

// A fresh folder under the system's temporary folder, removed with what is in it.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    path_ = std::wstring(base) + L"kavro-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter()++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    // Test folders hold a few plain files and folders, one level deep.
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring full = path_ + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          ::RemoveDirectoryW(full.c_str());
        } else {
          ::DeleteFileW(full.c_str());
        }
      } while (::FindNextFileW(h, &found));
      ::FindClose(h);
    }
    ::RemoveDirectoryW(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const { return platform::win::to_utf8(path_); }
  std::string file(const std::string& name) const { return path() + "\\" + name; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::wstring path_;
};

// One registry value for the length of a test: what was stored before (or nothing) is put back at the end.
class RegistryValueScope {
 public:
  RegistryValueScope(HKEY root, std::wstring key, std::wstring name)
      : root_(root), key_(std::move(key)), name_(std::move(name)) {
    DWORD bytes = 0;
    if (::RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &bytes) ==
        ERROR_SUCCESS) {
      saved_.resize(bytes);
      had_ = ::RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type_, saved_.data(),
                            &bytes) == ERROR_SUCCESS;
      saved_.resize(bytes);
    }
  }
  ~RegistryValueScope() {
    if (had_) {
      ::RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    } else {
      remove();
    }
  }
  RegistryValueScope(const RegistryValueScope&) = delete;
  RegistryValueScope& operator=(const RegistryValueScope&) = delete;

  // A string value; `bytes` other than its whole length (with the NUL) stores it cut or unterminated.
  bool set(DWORD type, const std::wstring& data, std::optional<DWORD> bytes = std::nullopt) {
    const DWORD n = bytes.value_or(static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    return ::RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), type, data.c_str(), n) == ERROR_SUCCESS;
  }
  void remove() { ::RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str()); }

 private:
  HKEY root_;
  std::wstring key_;
  std::wstring name_;
  DWORD type_ = 0;
  std::vector<BYTE> saved_;
  bool had_ = false;
};

}  // namespace kavro::test
