// Any bytes as an update manifest: parsing never crashes, and what parses holds together.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/manifest.h"
#include "updates/rfc3339.h"
#include "updates/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = parse_manifest(text);
  if (manifest) {
    (void)download_for(*manifest, {"linux-x86_64-deb", "linux-x86_64"});
    if (manifest->pub_date && !is_rfc3339_date_time(*manifest->pub_date)) std::abort();
    if (manifest->version.to_string() != manifest->version_text) std::abort();
  }
  // The same bytes as a version and a date on their own.
  if (auto v = SemVer::parse(text)) {
    auto again = SemVer::parse(v->to_string());
    if (!again || *again != *v || v->to_string() != text) std::abort();
  }
  (void)is_rfc3339_date_time(text);
  return 0;
}
