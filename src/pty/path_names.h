#pragma once
// The final component of a path as the platform's path rules see it: trailing separators and "."
// components do not count; a path that ends in ".." or has no component (a root, a drive, a share) has
// none.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pty {

std::optional<std::string> windows_final_component(std::string_view path);
std::optional<std::string> posix_final_component(std::string_view path);

// Absolute in the Windows sense: a drive letter followed by a separator, or a UNC or device prefix.
bool windows_is_absolute(std::string_view path);

std::string ascii_lower(std::string_view s);

}  // namespace kavro::pty
