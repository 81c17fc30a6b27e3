/*
 * Copies the endpoints, key and version into the update service's settings and derives the
 * platform from the installer kind; test-seam builds then hand the result an environment lookup.
 */
#include "updates/app_settings.h"

#if KAVRO_UPDATE_TEST_SEAMS
#include <cstdlib>

#include "updates/test_seams.h"
#endif

namespace kavro::updates {

UpdateSettings update_settings_for(const AppConfig& config) {
  UpdateSettings s;
  s.endpoints = config.updates.endpoints;
  s.public_key = config.updates.public_key;
  s.current_version = config.version;
  s.platform = linux_platform(config.installer_kind);
#if KAVRO_UPDATE_TEST_SEAMS
  apply_test_seams(s, [](const char* name) { return std::getenv(name); });  // NOLINT(concurrency-mt-unsafe)
#endif
  return s;
}

}  // namespace kavro::updates
