#pragma once
// A value or an error text. Host errors are plain texts end to end, so the error side is a string.
#include <string>
#include <utility>
#include <variant>

namespace kavro {

struct Error {
  std::string text;
};

template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Expected(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

using Status = Expected<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace kavro
