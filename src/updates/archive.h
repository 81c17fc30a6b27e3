#pragma once
// Unpacking a downloaded ZIP into a folder of its own. The archive is untrusted: no entry may land outside
// that folder, and an archive that unpacks far beyond any real package stops cleanly. An update archive
// needs no links, and a link can point anywhere once others are chained through it, so none is unpacked;
// nor is a second entry of the same name, which would replace the first.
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

// Unpacks into `folder` (existing and empty) and returns the files written, in archive order,
// relative to it. On an error the folder may hold part of the archive; the caller removes it.
Expected<std::vector<std::string>> extract_zip(std::span<const std::uint8_t> data, const std::filesystem::path& folder,
                                               const ExtractLimits& limits = {});

}  // namespace kavro::updates
