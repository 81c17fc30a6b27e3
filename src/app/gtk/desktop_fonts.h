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

// The family fontconfig draws GNOME's `monospace-font-name` with, where its schema is installed and the
// value names a family, else the one it picks for `monospace`; nothing when fontconfig finds none.
std::optional<std::string> desktop_monospace_family();

}  // namespace kavro::gtk
