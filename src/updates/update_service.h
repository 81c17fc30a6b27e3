#pragma once
// The host's update service: asks the maker's endpoints for a newer signed release, and downloads,
// verifies and installs the one it offered.
//
// Threads: check() and download_and_install() block on the network, on the package's reader (dpkg-deb)
// and on the package tool, so they run on a worker, never on the GTK main thread. Both may be called from
// any thread, also at the same time: the offered update is kept under a lock that is never held across
// I/O, and one installation runs at a time (a second call meanwhile fails at once).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updates/archive.h"
#include "updates/http.h"
#include "updates/manifest.h"
#include "updates/platform.h"
#include "util/expected.h"

namespace kavro::updates {

struct UpdateSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the minisign public-key file
  std::string current_version;
  Platform platform;
  std::chrono::milliseconds check_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A download ends with a failure (and may be retried) when it has not finished in time, or when less
  // than the minimum rate arrives over the window, as when a server trickles a few bytes a second.
  std::chrono::milliseconds download_deadline{std::chrono::minutes(30)};
  std::uint64_t download_min_rate = 1024;  // bytes a second
  std::chrono::seconds download_rate_window{60};
  std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
  std::uint64_t max_download_bytes = std::uint64_t{256} << 20;
  ExtractLimits archive_limits;
  std::string package_name = "kavro-terminal";  // the name a package of this program has
  std::filesystem::path temp_root;  // empty: $TMPDIR, else /tmp
  // Set only by test builds (see test_seams.h): a CA trusted besides the system's store, and the
  // command the package is handed to instead of the system's package tool.
  std::string extra_ca_file;
  std::vector<std::string> install_command;
  // Set by the program as it ends: a check or download in flight gives up, so the worker it runs on (which
  // the exit waits for) is free within a second rather than after the request's own time limit. An
  // installation the package tool has begun is not interrupted.
  std::shared_ptr<const std::atomic<bool>> stop;
};

struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Download download;
  // Why this copy cannot install it (a program run from its build tree), told before anyone asks it to.
  std::optional<std::string> cannot_install;
};

using CheckResult = Expected<std::optional<OfferedUpdate>>;  // nullopt: no newer release

class UpdateService {
 public:
  using Installer = std::function<Status(const std::filesystem::path& package)>;

  // libcurl for HTTP, the system's package tool (or the settings' install command) for the install.
  explicit UpdateService(UpdateSettings settings);
  UpdateService(UpdateSettings settings, HttpGet http, Installer installer);

  // Asks the endpoints in order; remembers the offer (or its absence) for download_and_install().
  CheckResult check();

  // Downloads the offered update, verifies its signature, unpacks it if it is a ZIP and installs it;
  // returns once the package tool has finished. Nothing is installed unless the signature verifies and
  // the download is what was offered (package_check.h).
  Status download_and_install();

  std::string user_agent() const;

 private:
  Expected<std::optional<Manifest>> fetch_manifest();
  Status install_download(const std::string& bytes, const OfferedUpdate& offer);
  Status check_package(const std::filesystem::path& package, const OfferedUpdate& offer) const;

  const UpdateSettings settings_;
  const HttpGet http_;
  const Installer installer_;
  std::mutex mu_;  // guards offered_ only
  std::optional<OfferedUpdate> offered_;
  std::atomic<bool> installing_{false};
};

// ".deb" for a .deb, ".exe" for NSIS, ".msi" for Windows Installer.
std::string installer_extension(const std::string& installer_kind);

}  // namespace kavro::updates
