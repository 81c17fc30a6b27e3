#pragma once
// The monospace font families installed (fontconfig) and the desktop's monospace font. Both read files and
// may take a while on a machine with many fonts: callers run them on a worker. Safe on any thread: neither
// touches GTK.
#include <optional>
#include <string>
#include <vector>

namespace kavro::gtk {

// Every family fontconfig lists as monospaced (as `fc-list :spacing=mono family`), each named once, sorted.
std::vector<std::string> monospace_families();

// GNOME's `monospace-font-name` where its schema is installed and the value names a family, else the
// family fontconfig picks for `monospace`; nothing when neither says.
std::optional<std::string> desktop_monospace_family();

}  // namespace kavro::gtk
