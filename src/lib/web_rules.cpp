#include "lib/web_rules.h"

#include <array>
#include <utility>

#include "pty/path_names.h"

namespace kavro {

bool url_may_be_opened(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme = pty::ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // An authority is required: "http:foo" or "https:///x" name no host.
    if (rest.substr(0, 2) != "//" || rest.size() <= 2 || rest[2] == '/') return false;
    return true;
  }
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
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
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = pty::ascii_lower(path.substr(dot));
    for (const auto& [e, type] : types) {
      if (ext == e) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace kavro
