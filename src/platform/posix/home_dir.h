#pragma once
// The POSIX backend's rule for the home directory (platform/account.h), as plain functions.
#include <optional>
#include <string>

namespace kavro::platform::posix {

// The Linux stand-in for USERPROFILE: HOME when set and not empty, else the account's home directory,
// else "/".
std::string resolve_home_dir(const std::optional<std::string>& home_env,
                             const std::optional<std::string>& account_home);

// HOME when it is set and not empty.
std::optional<std::string> home_from_environment();

// The rule above applied to this process. Asks the password database (which may wait on a network
// directory) only when HOME does not answer.
std::string home_dir();

}  // namespace kavro::platform::posix
