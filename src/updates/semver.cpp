/*
 * Parses semantic versions, writes them back as text and orders them by precedence. Parsing peels
 * the text from its far end: build metadata, then the pre-release, then the three core numbers.
 * Pre-release identifiers are stored as either a number or a string, and the comparison relies on
 * that distinction.
 */
#include "updates/semver.h"

#include <charconv>

namespace kavro::updates {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Accepts "0" but not "01" or an empty piece. A value above 64 bits makes from_chars report an
// error, and the end check refuses anything left after the digits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits at every '.'; empty pieces are kept so that the caller can refuse them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

bool all_identifier_chars(std::string_view s) {
  for (char c : s) {
    if (!is_identifier_char(c)) return false;
  }
  return !s.empty();
}

// True for an empty view, so callers rule that out elsewhere: all_identifier_chars() does for
// pre-release identifiers, parse_number() for the core.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part has to go first because it may contain '-': in "1.0.0+a-b" the dash would
  // otherwise be taken for the start of a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split_dots(build)) {
      // Build identifiers are not parsed as numbers, so leading zeros as in "+001" are allowed.
      if (!all_identifier_chars(id)) return std::nullopt;
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split_dots(text.substr(dash + 1))) {
      if (!all_identifier_chars(id)) return std::nullopt;
      // "rc.10" becomes the string "rc" and the number 10, which makes it rank above "rc.2";
      // compared as text it would rank below.
      if (all_digits(id)) {
        auto n = parse_number(id);
        if (!n) return std::nullopt;
        v.pre_release.emplace_back(*n);
      } else {
        v.pre_release.emplace_back(std::string(id));
      }
    }
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!all_digits(core[i])) return std::nullopt;
    auto n = parse_number(core[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    s += i == 0 ? "-" : ".";
    if (const auto* n = std::get_if<std::uint64_t>(&pre_release[i])) {
      s += std::to_string(*n);
    } else {
      s += std::get<std::string>(pre_release[i]);
    }
  }
  if (!build.empty()) s += "+" + build;
  return s;
}

// When either pre-release list is empty, the sizes are compared the other way round: 1.0.0 against
// 1.0.0-rc.1 compares 1 with 0 and comes out greater. Two plain releases compare 0 with 0 and are
// equal.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below its release.
  if (a.pre_release.empty() || b.pre_release.empty()) return b.pre_release.size() <=> a.pre_release.size();
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Numeric identifiers (index 0) rank below alphanumeric ones; strings compare in ASCII order.
    if (auto c = a.pre_release[i] <=> b.pre_release[i]; c != 0) return c;
  }
  // With all shared identifiers equal the longer list wins: 1.0.0-alpha ranks below 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace kavro::updates
