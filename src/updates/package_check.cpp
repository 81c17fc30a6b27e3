/*
 * Ties a downloaded package to the release it was offered as. A URL is reduced to a decoded file
 * name, which is compared with the name in the signature's trusted comment. Separately, dpkg-deb's
 * output is parsed into fields and held against the expected package, version and architecture.
 * The functions share no state; a failed check comes back as an Error whose text names the
 * mismatch.
 */
#include "updates/package_check.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

#include "updates/child_process.h"
#include "updates/minisign.h"
#include "updates/semver.h"

namespace kavro::updates {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* s) const { curl_free(s); }
};

// Folds ASCII letters only, so the result doesn't depend on the locale: "package" equals
// "Package", while bytes outside A-Z must match exactly.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> download_file_name(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* raw_path = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PATH, &raw_path, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, CurlFree> path(raw_path);
  // Split before decoding, so "%2F" inside a name is part of it and not a folder.
  const std::string_view p(path.get());
  // When there is no slash, npos + 1 wraps to 0 and the whole path is the segment.
  const std::string segment(p.substr(p.rfind('/') + 1));
  if (segment.empty()) return std::nullopt;
  int length = 0;
  const std::unique_ptr<char, CurlFree> decoded(
      curl_easy_unescape(nullptr, segment.c_str(), static_cast<int>(segment.size()), &length));
  if (!decoded) return std::nullopt;
  // Built from the reported length, not up to the first NUL, so a decoded "%00" stays in the name
  // and the test below can see it.
  std::string name(decoded.get(), static_cast<std::size_t>(length));
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return name;
}

Status check_signed_file(std::string_view trusted_comment, std::string_view download_name) {
  const auto signed_name = minisign::signed_file_name(trusted_comment);
  if (!signed_name) {
    return Error{"The signature names no file, so it cannot be matched to the offered " + std::string(download_name) +
                 "."};
  }
  if (*signed_name != download_name) {
    return Error{"The signature is for " + *signed_name + ", not the offered " + std::string(download_name) + "."};
  }
  return ok_status();
}

// The first mismatch is the one reported. The version must equal the offered text byte for byte
// before it is compared by precedence.
Status check_package_fields(const PackageFields& fields, const ExpectedPackage& expected) {
  if (fields.package != expected.package) {
    return Error{"The update package is " + fields.package + ", not " + expected.package + "."};
  }
  if (fields.version != expected.offered_version) {
    return Error{"The update package is for version " + fields.version + ", not the offered " +
                 expected.offered_version + "."};
  }
  // Precedence is numeric, so 1.10.0 is newer than 1.9.0, and 1.2.0+2 is not newer than 1.2.0+1. A
  // version that doesn't parse is refused with the same message.
  const auto version = SemVer::parse(fields.version);
  const auto running = SemVer::parse(expected.running_version);
  if (!version || !running || !(*version > *running)) {
    return Error{"The update package's version " + fields.version + " is not newer than the running " +
                 expected.running_version + "."};
  }
  if (fields.architecture != expected.architecture) {
    return Error{"The update package is for the " + fields.architecture + " architecture, not this machine's " +
                 expected.architecture + "."};
  }
  return ok_status();
}

Expected<PackageFields> parse_package_fields(std::string_view output) {
  PackageFields fields;
  const std::array<std::pair<std::string_view, std::string*>, 3> wanted{
      {{"Package", &fields.package}, {"Version", &fields.version}, {"Architecture", &fields.architecture}}};
  std::array<bool, 3> seen{};
  std::string* last = nullptr;  // the field a continuation line would belong to
  while (!output.empty()) {
    const auto nl = output.find('\n');
    // Without a final newline nl is npos, and substr then takes all that is left.
    const std::string_view line = output.substr(0, nl);
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    // A continuation is an error only under a wanted field, whose value would otherwise be cut
    // short; under other lines it is skipped.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (last != nullptr) return Error{"The update package's control fields are malformed."};
      continue;
    }
    last = nullptr;
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) continue;  // the reader's own notes
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (!same_letters(line.substr(0, colon), wanted[i].first)) continue;
      // A repeated field is refused rather than letting the first or last value win.
      if (seen[i]) return Error{"The update package's control fields are malformed."};
      seen[i] = true;
      *wanted[i].second = std::string(line.substr(colon + 2));
      last = wanted[i].second;
    }
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!seen[i]) return Error{"The update package has no " + std::string(wanted[i].first) + " field."};
  }
  return fields;
}

Expected<PackageFields> read_package_fields(const std::filesystem::path& deb) {
  // Asked for more than one field, dpkg-deb puts each name before its value, which
  // parse_package_fields needs.
  auto ran = run_child({"/usr/bin/dpkg-deb", "--field", deb.string(), "Package", "Version", "Architecture"});
  if (!ran) return Error{"The update package could not be read: dpkg-deb " + ran.error()};
  if (ran->exit_code != 0) {
    const std::string detail = summary_line(ran->output);
    return Error{"The update package could not be read" + (detail.empty() ? std::string() : ": " + detail)};
  }
  return parse_package_fields(ran->output);
}

std::optional<std::string> debian_architecture(std::string_view arch) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNames{{
      {"x86_64", "amd64"}, {"aarch64", "arm64"}, {"i686", "i386"}, {"armv7", "armhf"}, {"riscv64", "riscv64"}}};
  for (const auto& [manifest, debian] : kNames) {
    if (arch == manifest) return std::string(debian);
  }
  return std::nullopt;
}

}  // namespace kavro::updates
