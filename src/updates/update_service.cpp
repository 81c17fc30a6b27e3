/*
 * Finds a newer release through the configured endpoints and, in a separate call, downloads and
 * installs it. The two halves meet only in offered_, which check() writes and
 * download_and_install() copies, both under mu_, so a check has to succeed before an install can
 * start. The downloaded bytes pass the signature and file name checks in memory, then go to a
 * private temporary folder, where the package's own fields are checked before the installer gets
 * its path.
 */
#include "updates/update_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>

#include "util/unique_fd.h"
#include "updates/install.h"
#include "updates/minisign.h"
#include "updates/package_check.h"

namespace kavro::updates {
namespace {

using posix::os_error_text;
using posix::UniqueFd;

constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";
constexpr const char* kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
constexpr const char* kNoValidRelease = "Could not fetch a valid release JSON from the remote";
constexpr const char* kNotPackaged =
    "This copy of Kavro Terminal was not installed from a package, so it cannot install updates";

bool is_success(long status) { return status >= 200 && status < 300; }

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A new folder only this user can enter; removed with everything in it when it goes out of scope.
class PrivateTempDir {
 public:
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
  static std::optional<PrivateTempDir> create(const std::filesystem::path& root) {
    std::string pattern = (root / "kavro-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return PrivateTempDir(pattern);
  }
  // The source's path is cleared because its destructor would otherwise delete the folder this
  // object now owns.
  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  ~PrivateTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// A relative TMPDIR is ignored, as it would depend on the working directory.
std::filesystem::path default_temp_root() {
  const char* tmp = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): read only
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// O_EXCL makes the open fail if anything, even a symbolic link, already has this name, so existing
// content is never overwritten.
Status write_new_file(const std::filesystem::path& path, const std::string& bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return Error{"Could not save the update to " + path.string() + ": " + os_error_text(errno)};
  std::size_t done = 0;
  // write may take fewer bytes than asked: if 4 of 10 are written, the next round asks for the
  // remaining 6 from offset 4.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"Could not save the update to " + path.string() + ": " + os_error_text(errno)};
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

// For either Windows kind an archive may hold either installer type; other kinds accept just their
// own extension.
std::vector<std::string> archive_installer_extensions(const std::string& installer_kind) {
  if (installer_kind == "nsis" || installer_kind == "msi") return {".exe", ".msi"};
  return {installer_extension(installer_kind)};
}

}  // namespace

std::string installer_extension(const std::string& installer_kind) {
  if (installer_kind == "nsis") return ".exe";
  return "." + installer_kind;
}

// settings is copied, not moved, into the delegated constructor, because the other arguments read
// it too and their evaluation order is unspecified. Whether the process runs as root is decided
// once, here.
UpdateService::UpdateService(UpdateSettings settings)
    : UpdateService(settings, curl_http_get({settings.connect_timeout, settings.extra_ca_file, settings.stop}),
                    [command = settings.install_command.empty() ? package_install_command(::geteuid() == 0)
                                                                : settings.install_command](
                        const std::filesystem::path& package) { return run_install_command(command, package); }) {}

UpdateService::UpdateService(UpdateSettings settings, HttpGet http, Installer installer)
    : settings_(std::move(settings)), http_(std::move(http)), installer_(std::move(installer)) {}

std::string UpdateService::user_agent() const { return "kavro-terminal-updater/" + settings_.current_version; }

Expected<std::optional<Manifest>> UpdateService::fetch_manifest() {
  if (settings_.endpoints.empty()) return Error{kNoEndpoints};
  // All endpoints are checked before the first request, so one insecure entry fails the whole
  // check even if an earlier one would have answered.
  for (const auto& endpoint : settings_.endpoints) {
    if (!is_secure_endpoint(endpoint)) return Error{kInsecureEndpoint};
  }
  // Describes only the latest failure. A timeout followed by a 500 reports kNoValidRelease, since
  // the bad status clears the text; a 500 followed by a timeout reports the timeout.
  std::optional<std::string> last_error;
  for (const auto& endpoint : settings_.endpoints) {
    HttpRequest request;
    request.url = fill_placeholders(endpoint, settings_.platform, settings_.current_version);
    request.accept = "application/json";
    request.user_agent = user_agent();
    request.max_bytes = settings_.max_manifest_bytes;
    request.timeout = settings_.check_timeout;
    request.body_name = "update manifest";
    auto response = http_(request);
    if (!response) {
      last_error = response.error();
      continue;
    }
    // 204 means no update and ends the search without asking later endpoints. It is also a 2xx
    // status, so it has to be handled before the body is parsed.
    if (response->status == 204) return std::optional<Manifest>();
    if (!is_success(response->status)) {
      last_error.reset();
      continue;
    }
    auto manifest = parse_manifest(response->body);
    if (manifest) return std::optional<Manifest>(std::move(*manifest));
    last_error = manifest.error();
  }
  return Error{last_error.value_or(kNoValidRelease)};
}

// An error returns before the lock, leaving any earlier offer in place; a successful check without
// a newer release replaces it with nullopt.
CheckResult UpdateService::check() {
  auto fetched = fetch_manifest();
  std::optional<OfferedUpdate> offer;
  if (fetched && *fetched) {
    const Manifest& manifest = **fetched;
    const auto current = SemVer::parse(settings_.current_version);
    if (!current) return Error{"The running version is not a semantic version: " + settings_.current_version};
    if (manifest.version > *current) {
      auto download = download_for(manifest, platform_keys(settings_.platform));
      if (!download) return Error{download.error()};
      offer = OfferedUpdate{manifest.version_text, settings_.current_version, manifest.notes, manifest.pub_date,
                            std::move(*download), std::nullopt};
      // The offer is still returned, so the user can learn of the release; download_and_install()
      // refuses it for the same reason.
      if (settings_.platform.installer_kind.empty()) offer->cannot_install = kNotPackaged;
    }
  } else if (!fetched) {
    return Error{fetched.error()};
  }
  std::lock_guard lock(mu_);
  offered_ = offer;
  return offer;
}

Status UpdateService::download_and_install() {
  // exchange returns the earlier value, so just one caller sees false. The guard is created after
  // this test; otherwise a refused second call would clear the flag of the running installation.
  if (installing_.exchange(true)) return Error{"An update is already being installed"};
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{installing_};

  std::optional<OfferedUpdate> offer;
  {
    // Works on a copy, so a check() that finishes during the download can't change which release
    // is being installed.
    std::lock_guard lock(mu_);
    offer = offered_;
  }
  if (!offer) return Error{"No update has been offered"};
  if (settings_.platform.installer_kind.empty()) return Error{kNotPackaged};
  // Resolved before the request, so a URL without a usable name fails before anything is
  // downloaded.
  const auto file_name = download_file_name(offer->download.url);
  if (!file_name) return Error{"The offered download " + offer->download.url + " names no file."};

  HttpRequest request;
  request.url = offer->download.url;
  request.accept = "application/octet-stream";
  request.user_agent = user_agent();
  request.max_bytes = settings_.max_download_bytes;
  request.timeout = settings_.download_deadline;
  // With the default settings, fewer than 1024 * 60 = 61440 bytes arriving in a 60-second window
  // ends the download.
  request.min_rate = settings_.download_min_rate;
  request.rate_window = settings_.download_rate_window;
  request.https_only = false;  // the signature, not the transport, vouches for the bytes
  request.body_name = "download";
  auto response = http_(request);
  if (!response) return Error{response.error()};
  if (!is_success(response->status)) {
    return Error{"Download request failed with status: " + status_text(response->status)};
  }
  const auto& body = response->body;
  // A view into response->body, not a copy: the bytes verified here are the ones
  // install_download() receives.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  auto trusted_comment = minisign::verify_download(settings_.public_key, offer->download.signature, bytes);
  if (!trusted_comment) return Error{trusted_comment.error()};
  // Must follow verify_download(), because the trusted comment means nothing until its own
  // signature has been verified.
  if (Status named = check_signed_file(*trusted_comment, *file_name); !named) return named;
  return install_download(body, *offer);
}

// The fields are read with dpkg-deb, so any other installer kind is refused here, before
// installer_ is reached.
Status UpdateService::check_package(const std::filesystem::path& package, const OfferedUpdate& offer) const {
  if (settings_.platform.installer_kind != "deb") {
    return Error{"Packages of the installer kind " + settings_.platform.installer_kind + " cannot be checked here"};
  }
  const auto architecture = debian_architecture(settings_.platform.arch);
  if (!architecture) return Error{"The architecture " + settings_.platform.arch + " has no Debian name"};
  auto fields = read_package_fields(package);
  if (!fields) return Error{fields.error()};
  // The braces fill ExpectedPackage by position, and all four members are strings, so a swapped
  // pair would still compile.
  return check_package_fields(*fields, {settings_.package_name, offer.version, settings_.current_version, *architecture});
}

// dir removes its folder on every return path, so the installer must be finished with the package
// by the time it returns.
Status UpdateService::install_download(const std::string& body, const OfferedUpdate& offer) {
  const auto dir = PrivateTempDir::create(settings_.temp_root.empty() ? default_temp_root() : settings_.temp_root);
  if (!dir) return Error{"failed to create temporary directory"};
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());

  std::filesystem::path package;
  // The leading content decides, not the file name in the URL.
  if (looks_like_zip(bytes)) {
    const auto unpacked_dir = dir->path() / "unpacked";
    std::error_code ec;
    std::filesystem::create_directory(unpacked_dir, ec);
    if (ec) return Error{"failed to create temporary directory"};
    auto files = extract_zip(bytes, unpacked_dir, settings_.archive_limits);
    if (!files) return Error{files.error()};
    // The first match in the order extract_zip lists the files wins: for "readme.txt", "a.deb",
    // "b.deb" the package is "a.deb".
    for (const auto& file : *files) {
      for (const auto& ext : archive_installer_extensions(settings_.platform.installer_kind)) {
        if (package.empty() && ends_with(file, ext)) package = unpacked_dir / file;
      }
    }
    if (package.empty()) return Error{"binary for the current target not found in the archive"};
  } else {
    package = dir->path() / ("kavro-terminal-update" + installer_extension(settings_.platform.installer_kind));
    // The name is fixed, such as "kavro-terminal-update.deb", and takes nothing from the URL.
    if (Status saved = write_new_file(package, body); !saved) return saved;
  }
  // Both branches end here, so a package from an archive gets the same field check as one
  // downloaded directly.
  if (Status fits = check_package(package, offer); !fits) return fits;
  return installer_(package);
}

}  // namespace kavro::updates
