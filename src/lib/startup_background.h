#pragma once
// The window's colour until the page first draws. WebKit fills a view with white before its first frame,
// so a dark theme opened on a white flash; the stored theme's background is known to the host before the
// page loads (the interface storage is the host's), so the view starts in it.
#include <cstdint>

#include "lib/interface_storage.h"

namespace kavro {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// The `--bg` of the theme stored under varnokel.theme; the first theme's for a missing or unknown id, as
// the interface falls back. The interface's theme table (ui/window/model/themes.ts) is the source; a test
// there checks these against it.
Rgb startup_background(const StorageEntries& entries);

}  // namespace kavro
