#pragma once
// Gives the host's freed heap back once a window has been still for a while (lib/heap_trim.h). Main thread.
#include <gtk/gtk.h>

namespace kavro::gtk {

// Follows `window`'s frames from its realization on, for as long as it lives.
void trim_heap_when_still(GtkWidget* window);

}  // namespace kavro::gtk
