/*
 * Describes the platform of this build and derives from it the manifest keys to look up and the
 * concrete endpoint URL. The architecture is fixed at compile time, while the installer kind is
 * handed in and may be empty. The endpoint test looks at the URL text alone.
 */
#include "updates/platform.h"

#include <array>
#include <utility>

namespace kavro::updates {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and cannot loop forever.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
#error "no update platform name for this architecture"
#endif
}

Platform linux_platform(std::string installer_kind) {
  return Platform{"linux", std::string(build_arch()), std::move(installer_kind)};
}

std::vector<std::string> platform_keys(const Platform& platform) {
  const std::string base = platform.target + "-" + platform.arch;
  // Without a kind the specific key would end in a bare "-", so only "linux-x86_64" is returned,
  // not "linux-x86_64-deb" before it.
  if (platform.installer_kind.empty()) return {base};
  return {base + "-" + platform.installer_kind, base};
}

std::string fill_placeholders(std::string url, const Platform& platform, std::string_view current_version) {
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", current_version},
      {"target", platform.target},
      {"arch", platform.arch},
      {"bundle_type", platform.installer_kind},
  }};
  // Values go in as they are, without URL escaping, and the encoded form matches only with
  // upper-case hex digits.
  for (const auto& [name, value] : values) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  return url;
}

bool is_secure_endpoint(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace kavro::updates
