#pragma once
// The final component of a path as the platform's path rules see it: trailing separators and "."
// components do not count; a path that ends in ".." or has no component (a root, a drive, a share) has
// none.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pty {

std::optional<std::string> posix_final_component(std::string_view path);

// The final component of a path whose prefix (a root, a drive) is already cut off; `is_separator` is the
// platform's. Windows' rules are in win/path_names.h.
std::optional<std::string> final_component(std::string_view rest, bool (*is_separator)(char));

std::string ascii_lower(std::string_view s);

}  // namespace kavro::pty
