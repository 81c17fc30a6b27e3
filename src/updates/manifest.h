#pragma once
// The update endpoint's answer: one JSON object naming the published version and, per platform or for
// this very request, where the installer is and its signature.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/semver.h"
#include "util/expected.h"

namespace kavro::updates {

struct Download {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct Manifest {
  SemVer version;
  std::string version_text;  // as published
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;                       // RFC 3339 when present
  std::optional<std::map<std::string, Download>> platforms;  // the static form
  std::optional<std::string> url;                            // the dynamic form
  std::optional<std::string> signature;
};

// Fails with a text naming what is wrong; the caller then asks the next endpoint.
Expected<Manifest> parse_manifest(std::string_view json);

// The download for the first key the static form lists; the dynamic form's own url and signature.
Expected<Download> download_for(const Manifest& manifest, const std::vector<std::string>& platform_keys);

}  // namespace kavro::updates
