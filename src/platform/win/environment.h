#pragma once
// The environment a new shell starts from on Windows.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/win/environment_rules.h"

namespace kavro::platform::win {

// `base` with `updates` applied ("NAME=value"; names compared ignoring case, as Windows does): a name in
// both takes the update's value under the update's spelling.
Environment overlay(const Environment& base, const Environment& updates);

// The string values of one key as stored (nothing expanded); none when the key is missing.
RegistryKey read_environment_key(HKEY root, const std::wstring& path);

// The registry's environment keys as they are now, this process's session's included.
RegistrySnapshot read_registry_environment();

// `base` (the host's start environment) refreshed from the registry (environment_rules.h), so that a
// shell sees variables changed since the host started. The registry as it was then is read as the
// program loads. Called on whichever thread starts a shell; it takes no lock.
Environment refreshed_from_registry(const Environment& base);

}  // namespace kavro::platform::win
