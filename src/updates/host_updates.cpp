/*
 * Adapts the update service to the two callbacks in HostUpdates, copying an offered update's
 * fields into an UpdateOffer. Each closure shares ownership of the service, so it lives as long as
 * either does.
 */
#include "updates/host_updates.h"

namespace kavro::updates {

HostUpdates host_updates(std::shared_ptr<UpdateService> service) {
  HostUpdates h;
  h.check = [service]() -> Expected<std::optional<UpdateOffer>> {
    CheckResult r = service->check();
    if (!r) return Error{r.error()};
    if (!*r) return std::optional<UpdateOffer>{};
    const OfferedUpdate& u = **r;
    return std::optional<UpdateOffer>{UpdateOffer{u.version, u.current_version, u.notes, u.pub_date, u.cannot_install}};
  };
  h.download_and_install = [service] { return service->download_and_install(); };
  return h;
}

}  // namespace kavro::updates
