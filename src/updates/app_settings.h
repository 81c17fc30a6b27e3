#pragma once
// The update service's settings for this program, from the compiled-in configuration.
#include "lib/config.h"
#include "updates/update_service.h"

namespace kavro::updates {

UpdateSettings update_settings_for(const AppConfig& config);

}  // namespace kavro::updates
