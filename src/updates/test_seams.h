#pragma once
// Settings that only test builds read from the environment (CMake option KAVRO_UPDATE_TEST_SEAMS):
//   KAVRO_TEST_UPDATE_ENDPOINT         endpoints, separated by spaces, instead of the configured one
//   KAVRO_TEST_UPDATE_PUBKEY           the public key instead of the built-in one
//   KAVRO_TEST_UPDATE_CA_FILE          a PEM file of CAs trusted besides the system's store
//   KAVRO_TEST_UPDATE_INSTALL_COMMAND  words the package path is appended to, instead of pkexec/dpkg
// The shipped program never calls this.
#include <functional>

#include "updates/update_service.h"

namespace kavro::updates {

using EnvLookup = std::function<const char*(const char* name)>;

void apply_test_seams(UpdateSettings& settings, const EnvLookup& env);

}  // namespace kavro::updates
