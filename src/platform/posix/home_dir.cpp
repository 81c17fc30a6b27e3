/*
 * Finds the user's home directory and login shell. HOME is tried first, and the password database
 * is read through account_field() only when HOME is unset or empty. The login shell comes from the
 * database alone.
 */
#include "platform/posix/home_dir.h"

#include "platform/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kavro::platform::posix {

std::string resolve_home_dir(const std::optional<std::string>& home_env,
                             const std::optional<std::string>& account_home) {
  if (home_env && !home_env->empty()) return *home_env;
  if (account_home && !account_home->empty()) return *account_home;
  return "/";
}

namespace {

// One field of this account's password database entry.
std::optional<std::string> account_field(char* passwd::*field) {
  // sysconf gives -1 when it has no size to suggest; the buffer is then 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // A missing entry returns 0 with a null result, so both are tested. The fields point into buf,
  // so the text is copied before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->*field == nullptr) {
    return std::nullopt;
  }
  return std::string(result->*field);
}

std::optional<std::string> account_home() { return account_field(&passwd::pw_dir); }

}  // namespace

std::optional<std::string> home_from_environment() {
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): the host never sets variables
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

std::string home_dir() {
  if (auto home = home_from_environment()) return *home;
  // HOME has already failed here, so nullopt leaves just the account's home or "/".
  return resolve_home_dir(std::nullopt, account_home());
}

}  // namespace kavro::platform::posix

namespace kavro::platform {

std::optional<std::string> home_dir() { return posix::home_dir(); }

std::string login_shell() { return posix::account_field(&passwd::pw_shell).value_or(""); }

}  // namespace kavro::platform
