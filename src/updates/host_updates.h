#pragma once
// The update service behind the page's two update operations.
#include <memory>

#include "lib/host_operations.h"
#include "updates/update_service.h"

namespace kavro::updates {

HostUpdates host_updates(std::shared_ptr<UpdateService> service);

}  // namespace kavro::updates
