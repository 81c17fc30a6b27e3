/*
 * Finds the stored theme id in a constant table by linear search, comparing exactly, letter case
 * included.
 */
#include "lib/startup_background.h"

#include <array>
#include <string_view>
#include <utility>

namespace kavro {

namespace {
// In the interface's order; the first is the fallback.
constexpr std::array<std::pair<std::string_view, Rgb>, 4> kBackgrounds = {{
    {"crimson", {0x17, 0x17, 0x1a}},
    {"midnight", {0x0e, 0x10, 0x13}},
    {"emerald", {0x10, 0x15, 0x12}},
    {"light", {0xe9, 0xe9, 0xea}},
}};
}  // namespace

Rgb startup_background(const StorageEntries& entries) {
  auto stored = entries.find("varnokel.theme");
  if (stored != entries.end()) {
    for (const auto& [id, colour] : kBackgrounds) {
      if (id == stored->second) return colour;
    }
  }
  // Reached both when nothing is stored and when the id matches no row, so reordering the table
  // changes this fallback.
  return kBackgrounds.front().second;
}

}  // namespace kavro
