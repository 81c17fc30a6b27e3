#pragma once
// A process environment as a list of "NAME=value" entries. The backend supplies the process's own.
#include <optional>
#include <string>
#include <vector>

namespace kavro::platform {

using Environment = std::vector<std::string>;

// This process's environment as it is now.
Environment current_environment();

// The value of `name`, if it is set.
std::optional<std::string> variable(const Environment& env, const std::string& name);

// The environment without the variables named.
Environment without_variables(const Environment& env, const std::vector<std::string>& names);

}  // namespace kavro::platform
