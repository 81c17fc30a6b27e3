#pragma once
// Semantic versions (semver.org 2.0.0): the manifest's version is compared with the running one by
// precedence, pre-release identifiers included; build metadata never decides.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavro::updates {

struct SemVer {
  using Identifier = std::variant<std::uint64_t, std::string>;  // numeric identifiers order numerically

  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre_release;
  std::string build;

  // Strict: no leading "v", no leading zeros, no empty identifiers, numbers that fit 64 bits.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;

  // Precedence; two versions that differ only in build metadata are equivalent.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace kavro::updates
