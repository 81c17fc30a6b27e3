/*
 * Copies the process environment into a list and searches or filters such lists without changing
 * the process's own.
 */
#include "platform/environment.h"

#include <algorithm>

extern char** environ;  // NOLINT

namespace kavro::platform {
namespace {

// An entry without '=' is its own name, since substr with npos takes everything.
std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Environment current_environment() {
  Environment env;
  // The array ends with a null pointer, and environ itself can be null after clearenv.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::optional<std::string> variable(const Environment& env, const std::string& name) {
  for (const auto& entry : env) {
    // The size test keeps the index in range, and the '=' must follow directly, so "PATH" does not
    // match "PATHEXT=x". The first of several equal names wins.
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0) {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

Environment without_variables(const Environment& env, const std::vector<std::string>& names) {
  Environment out;
  for (const auto& entry : env) {
    if (std::find(names.begin(), names.end(), name_of(entry)) == names.end()) out.push_back(entry);
  }
  return out;
}

}  // namespace kavro::platform
