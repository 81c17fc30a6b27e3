#pragma once
// Serves the page's assets from inside the executable under kavro://app/, each with the content type of its
// extension and the page's Content-Security-Policy header; and the sessions' output, which the page pulls
// from kavro://app/pty/<id> (docs/bridge.md).
#include <webkit/webkit.h>

#include <memory>

#include "lib/config.h"
#include "lib/output_mailbox.h"

namespace kavro::gtk {

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config,
                           std::shared_ptr<OutputMailbox> output);

}  // namespace kavro::gtk
