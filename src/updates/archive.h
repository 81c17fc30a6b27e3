#pragma once
// Unpacking a downloaded ZIP into a folder of its own. The archive is untrusted: no entry may land, or
// point, outside that folder, and an archive that unpacks far beyond any real package stops cleanly.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"

namespace kavro::updates {

struct ExtractLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // unpacked, counted as written
};

bool looks_like_zip(std::span<const std::uint8_t> data);

// The entry's path made plain ("./a//b" → "a/b"); nullopt when it is absolute or climbs with "..".
std::optional<std::string> contained_path(std::string_view entry_path);

// Whether a symbolic link at `link_path` (already contained) with this target stays inside the folder.
bool link_stays_inside(std::string_view link_path, std::string_view target);

// Unpacks into `folder` (existing and empty) and returns the regular files written, in archive order,
// relative to it. On an error the folder may hold part of the archive; the caller removes it.
Expected<std::vector<std::string>> extract_zip(std::span<const std::uint8_t> data, const std::filesystem::path& folder,
                                               const ExtractLimits& limits = {});

}  // namespace kavro::updates
