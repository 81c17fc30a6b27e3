#pragma once
// Windows path rules (see path_names.h): backslash and slash both separate, and a drive, a UNC share or a
// device prefix is not a component.
#include <optional>
#include <string>
#include <string_view>

namespace kavro::pty {

std::optional<std::string> windows_final_component(std::string_view path);

// Absolute in the Windows sense: a drive letter followed by a separator, or a UNC or device prefix.
bool windows_is_absolute(std::string_view path);

}  // namespace kavro::pty
