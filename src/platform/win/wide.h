#pragma once
// The Windows API speaks UTF-16; the rest of the host speaks UTF-8. Every text crosses here.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavro::platform::win {

// Invalid UTF-8 becomes U+FFFD: a text from the page is valid JSON, so only a damaged one loses anything.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);
// Nothing when the text holds an unpaired surrogate, which no UTF-8 text can name.
std::optional<std::string> to_utf8_strict(std::wstring_view utf16);

// The system's message for an error code, on one line; "error N" when it has none.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// Owns a kernel handle; closes it once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace kavro::platform::win
