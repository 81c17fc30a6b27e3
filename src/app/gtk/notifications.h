#pragma once
// Desktop notifications about terminals, through the application (GNotification). A click on one runs
// the application's "show-terminal" action with the terminal's id. Main thread only.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "lib/host_operations.h"

namespace kavro::gtk {

// Adds the action a notification's click runs; `shown` gets the terminal's id.
void add_notification_action(GtkApplication* app, std::function<void(const std::string& id)> shown);

// One notification per terminal: a newer one replaces it.
Status send_notice(GtkApplication* app, const TerminalNotice& notice);

}  // namespace kavro::gtk
