// Windows path rules, kept as plain functions so that they are checked on any machine.
#include "pty/win/path_names.h"

#include "pty/path_names.h"

namespace kavro::pty {
namespace {

bool is_win_sep(char c) { return c == '\\' || c == '/'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct WinPrefix {
  enum Kind { kNone, kDisk, kOther } kind = kNone;
  // Characters at the front of the path that belong to the prefix; what follows is split into
  // components.
  std::size_t length = 0;
  bool verbatim = false;  // \\?\ paths take only backslashes as separators
};

// Skips `count` components separated by `sep_ok` starting at pos.
std::size_t skip_components(std::string_view p, std::size_t pos, int count, bool verbatim) {
  // Stops on the separator after the last component, or at the end of a short path. For
  // \\srv\share\bash.exe, starting at 2 with a count of 2, it passes srv, steps over the separator
  // at 5 and returns 11, leaving \bash.exe.
  for (int i = 0; i < count; ++i) {
    while (pos < p.size() && !(verbatim ? p[pos] == '\\' : is_win_sep(p[pos]))) ++pos;
    if (i + 1 < count && pos < p.size()) ++pos;
  }
  return pos;
}

WinPrefix windows_prefix(std::string_view p) {
  WinPrefix w;
  // The order of the tests matters: verbatim and device paths also begin with two separators, so
  // the UNC test further down would take them for a server and share.
  if (p.substr(0, 4) == "\\\\?\\") {
    w.kind = WinPrefix::kOther;
    w.verbatim = true;
    std::string_view rest = p.substr(4);
    if (rest.size() >= 4 && ascii_lower(rest.substr(0, 4)) == "unc\\") {
      // The server name starts at 8, after the four characters of the verbatim mark and the four
      // of UNC\, matched in any case.
      w.length = skip_components(p, 8, 2, true);
    } else {
      w.length = skip_components(p, 4, 1, true);
    }
    return w;
  }
  if (p.size() >= 4 && is_win_sep(p[0]) && is_win_sep(p[1]) && p[2] == '.' && is_win_sep(p[3])) {
    w.kind = WinPrefix::kOther;
    w.length = skip_components(p, 4, 1, false);
    return w;
  }
  if (p.size() >= 2 && is_win_sep(p[0]) && is_win_sep(p[1])) {
    w.kind = WinPrefix::kOther;
    w.length = skip_components(p, 2, 2, false);
    return w;
  }
  if (p.size() >= 2 && is_ascii_alpha(p[0]) && p[1] == ':') {
    w.kind = WinPrefix::kDisk;
    w.length = 2;
  }
  return w;
}

bool backslash_only(char c) { return c == '\\'; }

}  // namespace

std::optional<std::string> windows_final_component(std::string_view path) {
  WinPrefix w = windows_prefix(path);
  return final_component(path.substr(w.length), w.verbatim ? backslash_only : is_win_sep);
}

bool windows_is_absolute(std::string_view path) {
  WinPrefix w = windows_prefix(path);
  if (w.kind == WinPrefix::kOther) return true;
  // C:\bin is absolute; C:bin and a lone C: are not, since they depend on the current directory of
  // that drive. \bin has no prefix and is not absolute either.
  return w.kind == WinPrefix::kDisk && path.size() > 2 && is_win_sep(path[2]);
}

}  // namespace kavro::pty
