#pragma once
// What the platform tells of the user's account.
#include <optional>
#include <string>

namespace kavro::platform {

// The account's home as the platform names it, before the edition's rule for `get_home_dir`
// (lib/native_fs_commands.cpp). POSIX, the stand-in for USERPROFILE: HOME when set and not empty, else the
// account database's (which may wait on a network directory), else "/". Windows: USERPROFILE as it is (also
// empty); nothing when unset or not valid text.
std::optional<std::string> home_dir();

// The account's login shell as the account database gives it; "" when unknown, and on Windows, which has none.
std::string login_shell();

}  // namespace kavro::platform
