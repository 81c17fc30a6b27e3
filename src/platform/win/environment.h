#pragma once
// The environment a new shell starts from on Windows.
#include <string>
#include <vector>

#include "platform/environment.h"

namespace kavro::platform::win {

// `base` with `updates` applied ("NAME=value"; names compared ignoring case, as Windows does): a name in
// both takes the update's value under the update's spelling.
Environment overlay(const Environment& base, const Environment& updates);

// The variables stored in the registry, machine-wide then this user's, values expanded; Path is the
// machine's followed by the user's, as Windows builds it at log-on.
Environment registry_environment();

// `base` refreshed from the registry, so that a shell sees variables changed since the host started.
Environment refreshed_from_registry(const Environment& base);

}  // namespace kavro::platform::win
