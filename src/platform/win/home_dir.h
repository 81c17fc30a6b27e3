#pragma once
#include <optional>
#include <string>

namespace kavro::platform::win {

// USERPROFILE of this process as it is (also empty); nothing when unset or not valid text.
std::optional<std::string> userprofile();

}  // namespace kavro::platform::win
