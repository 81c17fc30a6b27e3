/*
 * Decides, by string work alone, which URLs may be opened, what is left of them, and how an asset
 * is labelled. For a URL there are two separate steps: url_may_be_opened accepts or refuses, and
 * url_to_open trims a mailto: link. The second repeats none of the first's checks, so the first
 * must be asked as well.
 */
#include "lib/web_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pty/path_names.h"

namespace kavro {

bool url_may_be_opened(std::string_view url) {
  // The page hands over URLs as its URL parser writes them: ASCII, with anything else percent-encoded. A
  // control or non-ASCII byte (a bidirectional override, a zero-width joiner) would show one thing and open
  // another.
  for (const char c : url) {
    // The cast makes bytes from 0x80 up compare as 128 to 255 whether or not char is signed. A
    // space (0x20) passes, DEL (0x7f) does not.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme = pty::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // An authority is required: "http:foo" or "https:///x" name no host.
    if (rest.substr(0, 2) != "//" || rest.size() <= 2 || rest[2] == '/') return false;
    return true;
  }
  // These schemes have no authority, so one character after the colon is enough: "tel:1" passes,
  // "tel:" does not.
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field name as a mail program reads it: percent-decoded, without regard to case.
std::string field_name(std::string_view field) {
  // Decoding comes before the comparison so that an encoded name is judged like a plain one:
  // "%42cc=x" gives "bcc". A '%' without two hex digits after it is kept as it stands.
  std::string name;
  for (std::size_t i = 0; i < field.size() && field[i] != '='; ++i) {
    if (field[i] == '%' && i + 2 < field.size() && hex_value(field[i + 1]) >= 0 && hex_value(field[i + 2]) >= 0) {
      name += static_cast<char>(hex_value(field[i + 1]) * 16 + hex_value(field[i + 2]));
      i += 2;
    } else {
      name += field[i];
    }
  }
  return pty::ascii_lower(name);
}

}  // namespace

std::string url_to_open(std::string_view url) {
  const auto colon = url.find(':');
  const auto query = url.find('?');
  if (colon == std::string_view::npos || query == std::string_view::npos ||
      pty::ascii_lower(url.substr(0, colon)) != "mailto") {
    return std::string(url);
  }
  static constexpr std::array<std::string_view, 6> kMessageFields{"to", "cc", "bcc", "subject", "body", "in-reply-to"};
  std::string out(url.substr(0, query));
  // The '?' goes out with the first field kept, not the first one read: "?attach=x&cc=y&body=z"
  // becomes "?cc=y&body=z", and when no field is kept there is no '?' at all.
  char separator = '?';
  std::string_view rest = url.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    // The last field has no '&' after it. Without this case npos + 1 would wrap to 0 and the loop
    // would read the same field forever.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::string name = field_name(field);
    if (field.empty() || std::find(kMessageFields.begin(), kMessageFields.end(), name) == kMessageFields.end()) continue;
    out += separator;
    // The field is copied with its original encoding; the decoded name serves the comparison only.
    out += field;
    separator = '&';
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot counts only after the last slash, so "v1.2/readme" has no extension and gets the
  // fallback type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = pty::ascii_lower(path.substr(dot));
    for (const auto& [e, type] : types) {
      if (ext == e) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace kavro
