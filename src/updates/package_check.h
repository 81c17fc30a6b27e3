#pragma once
// What binds a verified download to the offer it was downloaded for. The release key has signed many
// packages over the years; a signature alone says only that this is one of them. So the signed file name
// must be the offered download's, and the package's own control fields must name this program, the
// offered version (newer than the running one) and this machine's architecture.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace kavro::updates {

// The file an offered URL names: the last segment of its path, percent-decoded. nullopt when it names
// none ("https://host/", a segment that decodes to a "/" or a NUL).
std::optional<std::string> download_file_name(std::string_view url);

// The signature's trusted comment names the file it was made for (minisign's `file:`); it must be the
// downloaded one.
Status check_signed_file(std::string_view trusted_comment, std::string_view download_name);

struct PackageFields {
  std::string package;
  std::string version;
  std::string architecture;
};

struct ExpectedPackage {
  std::string package;          // "kavro-terminal"
  std::string offered_version;  // the manifest's version text
  std::string running_version;
  std::string architecture;     // Debian's spelling: "amd64"
};

Status check_package_fields(const PackageFields& fields, const ExpectedPackage& expected);

// What `dpkg-deb --field <deb> Package Version Architecture` prints: one "Name: value" line each, in that
// order; a value that runs over several lines is not one of these fields' values.
Expected<PackageFields> parse_package_fields(std::string_view output);

// Asks /usr/bin/dpkg-deb (absolute: PATH does not choose the reader). Blocking.
Expected<PackageFields> read_package_fields(const std::filesystem::path& deb);

// The manifest's architecture ("x86_64") in Debian's spelling ("amd64"); nullopt for one dpkg has no name for.
std::optional<std::string> debian_architecture(std::string_view arch);

}  // namespace kavro::updates
