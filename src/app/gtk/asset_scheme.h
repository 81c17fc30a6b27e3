#pragma once
// Serves the page's assets from inside the executable under kavro://app/, each with the content type of its
// extension and the page's Content-Security-Policy header.
#include <webkit/webkit.h>

#include "lib/config.h"

namespace kavro::gtk {

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace kavro::gtk
