#pragma once
// Which download fits this program: the target, the architecture and the installer kind it was packaged
// with, and the endpoint URL filled in for them.
#include <string>
#include <string_view>
#include <vector>

namespace kavro::updates {

struct Platform {
  std::string target;          // "linux", "windows"
  std::string arch;            // "x86_64", "aarch64", ...
  std::string installer_kind;  // "deb", "nsis", "msi"; empty for a program run from its build tree
};

// The architecture this host was compiled for, in the manifest's spelling.
std::string_view build_arch();

// This edition on this build's architecture, with the given installer kind.
Platform linux_platform(std::string installer_kind);

// Most specific first: "<target>-<arch>-<kind>", then "<target>-<arch>".
std::vector<std::string> platform_keys(const Platform& platform);

// Replaces {{current_version}}, {{target}}, {{arch}} and {{bundle_type}}, plain or percent-encoded.
std::string fill_placeholders(std::string url, const Platform& platform, std::string_view current_version);

// True for an https URL (scheme compared without regard to case).
bool is_secure_endpoint(std::string_view url);

}  // namespace kavro::updates
