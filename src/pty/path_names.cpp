/*
 * Walks a path once from left to right and keeps the latest component that counts as a name, with
 * the separator test passed in so that the walk itself knows no platform.
 */
#include "pty/path_names.h"

namespace kavro::pty {

std::optional<std::string> final_component(std::string_view rest, bool (*is_separator)(char)) {
  std::string_view last;
  bool any = false;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i])) ++i;
    std::size_t start = i;
    while (i < rest.size() && !is_separator(rest[i])) ++i;
    std::string_view comp = rest.substr(start, i - start);
    // Empty only after trailing separators, when i has already reached the end.
    if (comp.empty()) continue;
    // "." counts only as the very first component (a path that is just "." has no name).
    if (comp == "." && (any || start != 0)) continue;
    last = comp;
    any = true;
  }
  // "a/b/./" gives b, because the later "." was skipped; "a/.." gives nothing.
  if (!any || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

namespace {
bool slash_only(char c) { return c == '/'; }
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> posix_final_component(std::string_view path) { return final_component(path, slash_only); }

}  // namespace kavro::pty
