#pragma once
// The folder picker and the system's URL handler.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "util/expected.h"

namespace kavro::gtk {

// Directory mode, starting at `start` when it names a folder; `done` gets nothing when cancelled.
void pick_folder(GtkWindow* parent, const std::string& start, std::function<void(std::optional<std::string>)> done);

// Only http:, https:, mailto: and tel: URLs leave for the system's handler; a mail link without attachments.
void open_url(const std::string& url, std::function<void(Status)> done);

}  // namespace kavro::gtk
