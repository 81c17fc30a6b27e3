// The update service's rules with a scripted HTTP client and a recording installer: which endpoint
// answers, what is offered, what gets installed and every failure text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <future>
#include <map>
#include <thread>

#include "update_support.h"
#include "lib/config.h"
#include "updates/app_settings.h"
#include "updates/host_updates.h"
#include "updates/install.h"
#include "updates/test_seams.h"
#include "updates/update_service.h"

namespace kavro::updates {
namespace {

using test::make_zip;
using test::ScratchDir;
using test::SigningKey;
using test::ZipEntry;

// Answers by URL; records every request.
class ScriptedHttp {
 public:
  // A later answer for the same URL replaces the earlier one. Tests rely on this: they call
  // publish() and then script only the download again, leaving the signed manifest as it was.
  void answer(const std::string& url, long status, std::string body = "") {
    answers_.insert_or_assign(url, HttpResponse{status, std::move(body)});
  }
  void fail(const std::string& url, std::string error) { answers_.insert_or_assign(url, Error{std::move(error)}); }

  // The returned function keeps a pointer to this object, so the ScriptedHttp must outlive the
  // service that uses it. Assigning a fresh ScriptedHttp over it empties the answers and the
  // record in place.
  HttpGet client() {
    return [this](const HttpRequest& r) -> Expected<HttpResponse> {
      // Recorded before the lookup, so requests that fail count too.
      requests.push_back(r);
      const auto it = answers_.find(r.url);
      // A URL nobody scripted behaves like a network failure, so an unexpected request shows up as
      // an error text in the test.
      if (it == answers_.end()) return Error{"Could not resolve host: " + r.url};
      return it->second;
    };
  }

  std::vector<HttpRequest> requests;

 private:
  std::map<std::string, Expected<HttpResponse>> answers_;
};

// Everything is captured during the installer call, because the service removes the package and
// its folder afterwards and a test could no longer read them.
struct RecordingInstaller {
  std::vector<std::filesystem::path> packages;
  std::vector<std::string> contents;
  std::vector<unsigned> folder_modes;
  Status result = ok_status();

  UpdateService::Installer installer() {
    // `result` is read when the installer runs, so a test can set it at any moment before the
    // installation.
    return [this](const std::filesystem::path& p) {
      packages.push_back(p);
      contents.push_back(test::read_file(p));
      // Zeroed because the outcome of stat is not checked: if it fails, the recorded mode is 0 and
      // a comparison with 0700 fails.
      struct stat st {};
      ::stat(p.parent_path().c_str(), &st);
      // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky
      // bits, so 0700 must match exactly.
      folder_modes.push_back(st.st_mode & 07777);
      return result;
    };
  }
};

// The JSON is joined from raw pieces without escaping, so no argument may contain a quote or a
// backslash. `key` names the single platform entry, and its default fits the platform that
// settings() sets up.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& key = "linux-x86_64-deb") {
  return R"({"version":")" + version + R"(","notes":"What is new.","pub_date":"2024-05-01T10:00:00Z",)" +
         R"("platforms":{")" + key + R"(":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
}

// Services built here share `http` and `installed` through pointers. GoogleTest creates a new
// fixture for each test, but a test that loops over cases has to reset that state itself.
class UpdateServiceTest : public ::testing::Test {
 public:
  // The installed version is 0.2.2, which the offered versions are measured against. The temporary
  // root is the fixture's own folder, so a test can prove cleanup by finding that folder empty.
  UpdateSettings settings(std::vector<std::string> endpoints = {"https://updates.test/latest.json"}) {
    UpdateSettings s;
    s.endpoints = std::move(endpoints);
    s.public_key = key.public_key_setting();
    s.current_version = "0.2.2";
    s.platform = Platform{"linux", "x86_64", "deb"};
    s.temp_root = temp.path();
    return s;
  }
  UpdateService service(UpdateSettings s) { return UpdateService(std::move(s), http.client(), installed.installer()); }
  UpdateService service() { return service(settings()); }

  static constexpr const char* kDownload = "https://updates.test/kavro-terminal_0.3.0_amd64.deb";
  // Must stay equal to the last path segment of kDownload. publish() signs the bytes under this
  // name, and the service refuses a signature made for a file other than the one in the download
  // URL.
  static constexpr const char* kDownloadName = "kavro-terminal_0.3.0_amd64.deb";

  // Offers `version` with a download of `bytes` at `url`, signed by `signer` as the file `signed_name`.
  void publish(const std::string& bytes, const SigningKey& signer, const std::string& signed_name = kDownloadName,
               const std::string& version = "0.3.0", const std::string& url = kDownload) {
    // The signature covers the bytes and the name they were signed as. Version, URL and signed
    // name are separate arguments so that a test can make them contradict each other.
    http.answer("https://updates.test/latest.json", 200, manifest(version, url, signer.sign_file(bytes, signed_name)));
    http.answer(url, 200, bytes);
  }

  // A real package of this program; by default the offered 0.3.0 for this machine.
  std::string deb(const test::DebFields& fields = {}) { return test::make_deb(fixtures.path(), fields); }

  SigningKey key;
  ScriptedHttp http;
  RecordingInstaller installed;
  ScratchDir temp;
  // Packages are built here and not in `temp`, since files left by the package builder would break
  // the checks that `temp` ends up empty.
  ScratchDir fixtures;
  // Read only by NothingIsInstalledWhenAStepFails, where a case may point it elsewhere; settings()
  // does not look at it.
  std::filesystem::path temp_root;
};

TEST_F(UpdateServiceTest, OffersANewerReleaseWithItsNotes) {
  // No answer is scripted for the package URL, and the check still succeeds with one request: the
  // signature is only carried along here and is tested against the bytes at download time.
  http.answer("https://updates.test/latest.json", 200, manifest("0.3.0", "https://updates.test/k.deb", "c2ln"));
  auto result = service().check();
  ASSERT_TRUE(result) << result.error();
  // The result has two layers: the outer one holds an error if the check failed, the inner one is
  // empty if the check worked but there is nothing newer.
  ASSERT_TRUE(result->has_value());
  const OfferedUpdate& offer = **result;
  EXPECT_EQ(offer.version, "0.3.0");
  EXPECT_EQ(offer.current_version, "0.2.2");
  EXPECT_EQ(offer.notes, "What is new.");
  EXPECT_EQ(offer.pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(offer.download.url, "https://updates.test/k.deb");

  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].accept, "application/json");
  EXPECT_EQ(http.requests[0].user_agent, "kavro-terminal-updater/0.2.2");
  EXPECT_TRUE(http.requests[0].https_only);
}

TEST_F(UpdateServiceTest, OnlyAStrictlyGreaterVersionIsAnUpdate) {
  // The order is that of semantic versions. Build metadata does not count, so 0.2.2+build.7 equals
  // 0.2.2. A pre-release sorts below its release, so 0.2.2-rc.1 is older while 0.2.3-rc.1 is
  // newer. Numbers compare as numbers: 0.2.10 beats 0.2.2, though as text it would sort below it.
  const std::vector<std::pair<std::string, bool>> cases{
      {"0.2.2", false}, {"0.2.1", false}, {"0.2.2+build.7", false}, {"0.2.3-rc.1", true},
      {"0.2.2-rc.1", false}, {"0.2.10", true}, {"1.0.0", true}};
  for (const auto& [version, offered] : cases) {
    http.answer("https://updates.test/latest.json", 200, manifest(version, "https://updates.test/k.deb", "c2ln"));
    auto result = service().check();
    ASSERT_TRUE(result) << version << ": " << result.error();
    EXPECT_EQ(result->has_value(), offered) << version;
  }
}

TEST_F(UpdateServiceTest, EndpointsAreAskedInOrderUntilOneAnswers) {
  struct Case {
    std::string name;
    std::function<void(ScriptedHttp&)> script;
    std::size_t requests;        // how many endpoints were asked
    std::string outcome;         // "offer", "none" or the error text
  };
  // The case lambdas hold this by reference, so it has to be declared before the table and live as
  // long.
  const std::string good = manifest("0.3.0", "https://updates.test/k.deb", "c2ln");
  const std::vector<Case> cases{
      {"204 ends the check at once",
       [](ScriptedHttp& h) { h.answer("https://a.test/u", 204); }, 1, "none"},
      {"non-2xx moves on",
       [&](ScriptedHttp& h) {
         h.answer("https://a.test/u", 404);
         h.answer("https://b.test/u", 200, good);
       },
       2, "offer"},
      {"a network error moves on",
       [&](ScriptedHttp& h) {
         h.fail("https://a.test/u", "Couldn't connect to server");
         h.answer("https://b.test/u", 200, good);
       },
       2, "offer"},
      {"an unparsable 2xx moves on",
       [&](ScriptedHttp& h) {
         // Any 2xx status counts as an answer worth parsing, here 203, but a body that is not a
         // manifest sends the check on to the next endpoint.
         h.answer("https://a.test/u", 203, "<html>");
         h.answer("https://b.test/u", 200, good);
       },
       2, "offer"},
      {"a parsed manifest is taken",
       [&](ScriptedHttp& h) {
         h.answer("https://a.test/u", 201, good);
         // Never asked, because the first endpoint already gave a usable manifest; the request
         // count of 1 proves it.
         h.answer("https://b.test/u", 204);
       },
       1, "offer"},
      {"all fail, the last with a status",
       [](ScriptedHttp& h) {
         // This case and the next hold the same kinds of failure in opposite order. The last
         // endpoint decides the text: a bad status at the end gives the general message, a network
         // error at the end gives its own.
         h.fail("https://a.test/u", "Couldn't connect to server");
         h.answer("https://b.test/u", 500);
       },
       2, "Could not fetch a valid release JSON from the remote"},
      {"all fail, the last with a network error",
       [](ScriptedHttp& h) {
         h.answer("https://a.test/u", 500);
         h.fail("https://b.test/u", "Timeout was reached");
       },
       2, "Timeout was reached"},
      {"all fail, the last with an unusable manifest",
       [](ScriptedHttp& h) {
         h.answer("https://a.test/u", 500);
         h.answer("https://b.test/u", 200, R"({"version":"0.3.0"})");
       },
       2, "offer-error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A script of its own for each case starts the request count at zero.
    ScriptedHttp script;
    c.script(script);
    UpdateService s(settings({"https://a.test/u", "https://b.test/u"}), script.client(), installed.installer());
    auto result = s.check();
    EXPECT_EQ(script.requests.size(), c.requests);
    if (c.outcome == "offer") {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->has_value());
    } else if (c.outcome == "none") {
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(result->has_value());
    } else if (c.outcome == "offer-error") {
      // The manifest parses (dynamic form); its missing download is the check's failure.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "the `url` field was not set on the updater response");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.outcome);
    }
  }
}

TEST_F(UpdateServiceTest, UnusableEndpointListsAreRefusedBeforeAnyRequest) {
  // The braces pass an empty list; they do not select the default endpoint.
  auto empty = service(settings({})).check();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Updater does not have any endpoints set.");
  // The first address is acceptable and the second is not. The whole list is judged before
  // anything is sent, otherwise a.test would already have been asked and the request record would
  // not be empty.
  auto insecure = service(settings({"https://a.test/u", "http://b.test/u"})).check();
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(UpdateServiceTest, EndpointPlaceholdersAreFilled) {
  // The answers are scripted under the filled-in addresses only. A placeholder left as it is would
  // ask for an unscripted URL, and the check would fail instead of returning the 204 outcome.
  http.answer("https://u.test/linux/x86_64/0.2.2/deb", 204);
  http.answer("https://u.test/linux-x86_64-deb?v=0.2.2", 204);
  EXPECT_TRUE(service(settings({"https://u.test/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}"})).check());
  // %7B and %7D are the percent-encoded braces. Placeholders must be recognised in this form as
  // well, and in the query as much as in the path.
  EXPECT_TRUE(service(settings({"https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D-%7B%7Bbundle_type%7D%7D"
                                "?v=%7B%7Bcurrent_version%7D%7D"}))
                  .check());
  ASSERT_EQ(http.requests.size(), 2u);
  EXPECT_EQ(http.requests[0].url, "https://u.test/linux/x86_64/0.2.2/deb");
  EXPECT_EQ(http.requests[1].url, "https://u.test/linux-x86_64-deb?v=0.2.2");
}

TEST_F(UpdateServiceTest, PlatformEntriesFollowTheInstallerKind) {
  // Each row is the manifest's platform key, the installer kind of this copy and whether the entry
  // fits. A deb copy takes its own key or the plain linux-x86_64. A copy without a kind takes only
  // the plain key, never one for a specific installer.
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"linux-x86_64-deb", "deb", true}, {"linux-x86_64", "deb", true}, {"linux-x86_64-rpm", "deb", false},
      {"windows-x86_64-nsis", "deb", false}, {"linux-x86_64", "", true}, {"linux-x86_64-deb", "", false}};
  for (const auto& [listed, kind, offered] : cases) {
    http.answer("https://updates.test/latest.json", 200, manifest("0.3.0", "https://updates.test/k", "c2ln", listed));
    UpdateSettings s = settings();
    s.platform.installer_kind = kind;
    auto result = service(s).check();
    // A manifest that lacks this platform is an error, not a quiet "no update", so ok() tells the
    // two outcomes apart.
    EXPECT_EQ(result.ok(), offered) << listed << " for kind '" << kind << "'";
    if (!offered) {
      EXPECT_TRUE(result.error().starts_with("the update manifest has no download for this platform"));
    }
  }
}

TEST_F(UpdateServiceTest, InstallsAVerifiedPackageFromAPrivateFolderAndCleansUp) {
  const std::string package = deb();
  publish(package, key);
  UpdateService s = service();
  // The check has to run on the same object first, since the service installs the offer it kept
  // from there.
  ASSERT_TRUE(s.check());
  Status status = s.download_and_install();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(installed.packages.size(), 1u);
  EXPECT_EQ(installed.contents[0], package);
  EXPECT_EQ(installed.packages[0].extension(), ".deb");
  // Only the owner may enter the folder while the installer runs. The mode was noted during that
  // call, as the folder is gone by now.
  EXPECT_EQ(installed.folder_modes[0], 0700u);
  EXPECT_EQ(http.requests.back().accept, "application/octet-stream");
  // settings() returns the same limits on each call, so a new copy serves as the expected value
  // for those the service was given.
  EXPECT_EQ(http.requests.back().max_bytes, settings().max_download_bytes);
  EXPECT_EQ(http.requests.back().timeout, settings().download_deadline);
  EXPECT_EQ(http.requests.back().min_rate, settings().download_min_rate);
  EXPECT_EQ(http.requests.back().rate_window, settings().download_rate_window);
  // The manifest request sets this flag and the package request does not.
  EXPECT_FALSE(http.requests.back().https_only);
  EXPECT_FALSE(std::filesystem::exists(installed.packages[0]));
  // The folder around the package has to go too, not just the package.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(UpdateServiceTest, TakesTheFirstPackageOutOfAZip) {
  const std::string first = deb();
  // The text file and the directory entry are passed over, and of the two packages the earlier in
  // archive order wins. Its dist/ prefix does not appear in the file name the installer gets.
  const std::string zip = make_zip({{ZipEntry::kFile, "notes.txt", "n"},
                                    {ZipEntry::kDir, "dist/", ""},
                                    {ZipEntry::kFile, "dist/kavro-terminal_0.3.0_amd64.deb", first},
                                    {ZipEntry::kFile, "kavro-terminal-dbg.deb", "second"}});
  // The signature covers the archive as a whole and names the ZIP, because the ZIP is what the URL
  // points to.
  publish(zip, key, "kavro-terminal_0.3.0.zip", "0.3.0", "https://updates.test/kavro-terminal_0.3.0.zip");
  UpdateService s = service();
  ASSERT_TRUE(s.check());
  Status status = s.download_and_install();
  ASSERT_TRUE(status) << status.error();
  ASSERT_EQ(installed.contents.size(), 1u);
  EXPECT_EQ(installed.contents[0], first);
  EXPECT_EQ(installed.packages[0].filename(), "kavro-terminal_0.3.0_amd64.deb");
}

TEST_F(UpdateServiceTest, NothingIsInstalledWhenAStepFails) {
  SigningKey other;
  struct Case {
    std::string name;
    std::function<void(UpdateServiceTest&)> arrange;
    std::string error;
  };
  // Most cases serve the plain word "package", which is no Debian package at all. Their errors
  // still concern the key, the bytes, the transfer or the folder, which shows that these steps
  // come before the package itself is read.
  const std::vector<Case> cases{
      {"another key",
       [&](UpdateServiceTest& t) { t.publish("package", other); },
       "The signature was created with a different key than the one provided"},
      {"other bytes",
       [](UpdateServiceTest& t) {
         t.publish("package", t.key);
         // Same length with one letter changed, so only the signature over the content can tell
         // the difference.
         t.http.answer(kDownload, 200, "packagf");
       },
       "The signature verification failed"},
      {"download status",
       [](UpdateServiceTest& t) {
         t.publish("package", t.key);
         t.http.answer(kDownload, 404, "gone");
       },
       "Download request failed with status: 404 Not Found"},
      {"network error",
       [](UpdateServiceTest& t) {
         t.publish("package", t.key);
         t.http.fail(kDownload, "Connection reset by peer");
       },
       "Connection reset by peer"},
      {"no package in the archive",
       [](UpdateServiceTest& t) { t.publish(make_zip({{ZipEntry::kFile, "kavro.rpm", "r"}}), t.key); },
       "binary for the current target not found in the archive"},
      {"archive escaping its folder",
       [](UpdateServiceTest& t) { t.publish(make_zip({{ZipEntry::kFile, "../k.deb", "r"}}), t.key); },
       "The archive entry `../k.deb` leads outside its folder"},
      {"no temporary folder",
       [](UpdateServiceTest& t) {
         t.publish("package", t.key);
         // This folder is never created, so the service cannot make its private folder inside it.
         t.temp_root = t.temp.path() / "gone";
       },
       "failed to create temporary directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http = ScriptedHttp();
    // Reset on each round, or the case that redirects the root would affect the ones after it.
    temp_root = temp.path();
    // Must run before the settings are put together, since a case may change temp_root.
    c.arrange(*this);
    UpdateSettings with_root = settings();
    with_root.temp_root = temp_root;
    UpdateService s = service(with_root);
    ASSERT_TRUE(s.check());
    Status status = s.download_and_install();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    EXPECT_TRUE(installed.packages.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// Every package the release key ever signed verifies; only the one offered may install. Each case is a
// real package, signed by the release key as the file it was published as.
TEST_F(UpdateServiceTest, OnlyTheOfferedPackageInstalls) {
  const std::string arch = test::debian_arch();
  // Picks an architecture that differs from the test machine's, so the mismatch case holds on
  // amd64 and elsewhere.
  const std::string foreign = arch == "amd64" ? "i386" : "amd64";
  struct Case {
    std::string name;
    std::function<void(UpdateServiceTest&)> arrange;
    std::string error;  // empty: installed
  };
  // The name an old release would have been signed under. With the offered URL the names differ
  // and the signature is refused; with a URL of the same name the version inside the package has
  // to stop it.
  const std::string old_name = "kavro-terminal_0.2.1_" + arch + ".deb";
  const std::vector<Case> cases{
      {"the offered package", [](UpdateServiceTest& t) { t.publish(t.deb(), t.key); }, ""},
      {"a pre-release offered as such",
       [](UpdateServiceTest& t) { t.publish(t.deb(test::DebFields().with_version("0.3.0-rc.1")), t.key, kDownloadName, "0.3.0-rc.1"); },
       ""},
      {"an older signed package behind the offered name",
       [&](UpdateServiceTest& t) { t.publish(t.deb(test::DebFields().with_version("0.2.1")), t.key, old_name); },
       "The signature is for " + old_name + ", not the offered kavro-terminal_0.3.0_amd64.deb."},
      {"a downgrade offered as 9.0.0 under the old package's own name",
       [&](UpdateServiceTest& t) {
         // Signature, signed name and URL all agree here. Only the version read from the package,
         // 0.2.1 against the promised 9.0.0, reveals the downgrade.
         t.publish(t.deb(test::DebFields().with_version("0.2.1")), t.key, old_name, "9.0.0", "https://updates.test/" + old_name);
       },
       "The update package is for version 0.2.1, not the offered 9.0.0."},
      {"another signed package of the same version",
       [](UpdateServiceTest& t) {
         // Signed name and version both match the offer, so the package name is the only thing
         // left to refuse it.
         t.publish(t.deb(test::DebFields().with_package("kavro-helper")), t.key, "kavro-helper_0.3.0_amd64.deb", "0.3.0",
                   "https://updates.test/kavro-helper_0.3.0_amd64.deb");
       },
       "The update package is kavro-helper, not kavro-terminal."},
      {"the offered version for another architecture",
       [&](UpdateServiceTest& t) { t.publish(t.deb(test::DebFields().with_architecture(foreign)), t.key); },
       "The update package is for the " + foreign + " architecture, not this machine's " + arch + "."},
      {"an architecture-independent package",
       [](UpdateServiceTest& t) { t.publish(t.deb(test::DebFields().with_architecture("all")), t.key); },
       "The update package is for the all architecture, not this machine's " + arch + "."},
      {"a signature that names no file",
       [](UpdateServiceTest& t) {
         const std::string package = t.deb();
         // Signed directly, because publish() puts a file name into each signature. Here the
         // signed comment holds just a timestamp.
         const std::string signature =
             test::base64(t.key.signature_file(package, minisign::Algorithm::kPrehashed, "timestamp:1700000000"));
         t.http.answer("https://updates.test/latest.json", 200, manifest("0.3.0", kDownload, signature));
         t.http.answer(kDownload, 200, package);
       },
       "The signature names no file, so it cannot be matched to the offered kavro-terminal_0.3.0_amd64.deb."},
      {"a download address without a file name",
       [](UpdateServiceTest& t) {
         // The path ends in a slash, and the query after it does not count as a file name.
         t.publish(t.deb(), t.key, kDownloadName, "0.3.0", "https://updates.test/releases/?latest");
       },
       "The offered download https://updates.test/releases/?latest names no file."},
      {"the older package inside a ZIP",
       [](UpdateServiceTest& t) {
         // The ZIP's name matches its signature, and the inner file carries the offered name too.
         // The checks must therefore also read the package taken out of the archive.
         t.publish(make_zip({{ZipEntry::kFile, "kavro-terminal_0.3.0_amd64.deb", t.deb(test::DebFields().with_version("0.2.1"))}}), t.key,
                   "kavro-terminal_0.3.0.zip", "0.3.0", "https://updates.test/kavro-terminal_0.3.0.zip");
       },
       "The update package is for version 0.2.1, not the offered 0.3.0."},
      {"signed bytes that are no package",
       [](UpdateServiceTest& t) { t.publish("!<arch>\nnot really a package", t.key); },
       "The update package could not be read: dpkg-deb: error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http = ScriptedHttp();
    // Only the list of packages is cleared, as it is the only record this test reads.
    installed.packages.clear();
    c.arrange(*this);
    UpdateService s = service();
    ASSERT_TRUE(s.check());
    Status status = s.download_and_install();
    if (c.error.empty()) {
      EXPECT_TRUE(status) << status.error();
      EXPECT_EQ(installed.packages.size(), 1u);
    } else {
      ASSERT_FALSE(status);
      // An expected text that ends in a colon and a space is a prefix: what follows comes from
      // dpkg-deb and is not pinned down here.
      if (c.error.ends_with(": ")) {
        EXPECT_TRUE(status.error().starts_with(c.error)) << status.error();
      } else {
        EXPECT_EQ(status.error(), c.error);
      }
      EXPECT_TRUE(installed.packages.empty());
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(UpdateServiceTest, TheInstallersFailureIsTheResult) {
  publish(deb(), key);
  installed.result = Error{"The authentication was cancelled"};
  UpdateService s = service();
  ASSERT_TRUE(s.check());
  // The installer's text must arrive unchanged, and the private folder must be removed after a
  // failure as well.
  EXPECT_EQ(s.download_and_install().error(), "The authentication was cancelled");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST_F(UpdateServiceTest, RefusesWithoutAnOfferOrAPackagedCopy) {
  // A new service has made no check, so it holds no offer. A check that ends in 204 leaves it in
  // the same state.
  EXPECT_EQ(service().download_and_install().error(), "No update has been offered");
  http.answer("https://updates.test/latest.json", 204);
  UpdateService none = service();
  ASSERT_TRUE(none.check());
  EXPECT_EQ(none.download_and_install().error(), "No update has been offered");

  // A copy run from its build tree says so with its offer, before anyone asks it to install.
  const std::string not_packaged =
      "This copy of Kavro Terminal was not installed from a package, so it cannot install updates";
  const std::string package = deb();
  publish(package, key);
  UpdateSettings unpackaged = settings();
  unpackaged.platform.installer_kind = "";
  // Replaces the manifest from publish() with one under the plain platform key, the only one a
  // copy without an installer kind accepts. The download stays scripted, so a wrongly started one
  // would succeed and show in the request record.
  http.answer("https://updates.test/latest.json", 200,
              manifest("0.3.0", kDownload, key.sign_file(package, kDownloadName), "linux-x86_64"));
  UpdateService build_tree = service(unpackaged);
  auto offer = build_tree.check();
  ASSERT_TRUE(offer && offer->has_value());
  EXPECT_EQ((*offer)->cannot_install, not_packaged);
  EXPECT_EQ(build_tree.download_and_install().error(), not_packaged);
  EXPECT_TRUE(installed.packages.empty());
  EXPECT_EQ(http.requests.back().url, "https://updates.test/latest.json");  // nothing downloaded

  // The plain key also fits a deb copy, so the same manifest now gives an offer without an
  // obstacle.
  auto packaged = service().check();
  ASSERT_TRUE(packaged && packaged->has_value());
  EXPECT_EQ((*packaged)->cannot_install, std::nullopt);
}

TEST_F(UpdateServiceTest, OneInstallationAtATime) {
  publish(deb(), key);
  std::promise<void> entered;
  std::promise<void> release;
  // The installer reports that it was entered and then blocks, which holds the first installation
  // open for as long as the test needs, without any sleeping.
  UpdateService s(settings(), http.client(), [&](const std::filesystem::path&) {
    entered.set_value();
    release.get_future().wait();
    return ok_status();
  });
  ASSERT_TRUE(s.check());
  std::thread first([&] { EXPECT_TRUE(s.download_and_install()); });
  // Past this point the first installation is certainly inside the installer, so the second call
  // overlaps it.
  entered.get_future().wait();
  // This call has to return at once. If it waited for the first one, the test would hang, because
  // the release comes only afterwards.
  EXPECT_EQ(s.download_and_install().error(), "An update is already being installed");
  // Must come before join(), as the first thread cannot finish without it.
  release.set_value();
  first.join();
}

// The page reaches the service only through the two rows: the offer it installs is the one the service
// kept from its own check, whatever the page says.
TEST_F(UpdateServiceTest, ThePagesRowsOfferAndInstallTheServicesOwnOffer) {
  const std::string package = deb();
  SigningKey stranger;
  struct Case {
    std::string name;
    const SigningKey* signer;
    std::string error;  // empty: installed
  };
  const std::vector<Case> cases{
      {"signed with the built-in key", &key, ""},
      {"signed with another key", &stranger, "The signature was created with a different key than the one provided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed.packages.clear();
    publish(package, *c.signer);
    // A new table with a new service for each case, so no offer is left over from the previous
    // one.
    auto table = host_operations(
        [&] {
          HostServices s;
          s.updates = host_updates(std::make_shared<UpdateService>(settings(), http.client(), installed.installer()));
          return s;
        }(),
        std::make_shared<WorkerPool>(1));
    // Turns the callback interface into a blocking call. The callback refers to the local promise,
    // and get() keeps this frame alive until the reply has been set.
    auto call = [&](const std::string& op, const nlohmann::json& args) {
      std::promise<Reply> answered;
      auto future = answered.get_future();
      table->call(op, args, [&answered](Reply r) { answered.set_value(std::move(r)); });
      EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << op;
      return future.get();
    };

    // Asking to install before any check is refused even though a valid release is published.
    EXPECT_EQ(call("update.downloadAndInstall", nlohmann::json::object()).error, "No update has been offered");
    Reply offer = call("update.check", nlohmann::json::object());
    ASSERT_TRUE(offer.ok) << offer.error;
    EXPECT_EQ(offer.value, (nlohmann::json{{"version", "0.3.0"},
                                           {"currentVersion", "0.2.2"},
                                           {"body", "What is new."},
                                           {"date", "2024-05-01T10:00:00Z"},
                                           {"cannotInstall", nullptr}}));
    // Extra keys are ignored: a URL from the page changes nothing.
    Reply done = call("update.downloadAndInstall", {{"url", "https://elsewhere.test/evil.deb"}});
    EXPECT_EQ(done.error, c.error);
    EXPECT_EQ(installed.packages.size(), c.error.empty() ? 1u : 0u);
    // The request went to the manifest's address in both cases, and not to the one the page passed
    // in.
    EXPECT_EQ(http.requests.back().url, kDownload);
    if (c.error.empty()) {
      EXPECT_TRUE(done.ok);
      EXPECT_EQ(done.value, nullptr);
    }
  }
}

TEST(UpdateSettingsFor, ThisProgramFromItsConfiguration) {
  const AppConfig& config = app_config();
  const UpdateSettings s = update_settings_for(config);
  EXPECT_EQ(s.endpoints, config.updates.endpoints);
  EXPECT_EQ(s.public_key, config.updates.public_key);
  EXPECT_EQ(s.current_version, config.version);
  EXPECT_EQ(platform_keys(s.platform), platform_keys(linux_platform(config.installer_kind)));
  // This build reads nothing from the environment.
  EXPECT_TRUE(s.extra_ca_file.empty());
  EXPECT_TRUE(s.install_command.empty());
}

TEST(UpdateSettingsFor, TestBuildsTakeTheirSeamsFromTheEnvironment) {
  // Two blanks separate the endpoints on purpose: a run of blanks must not produce an empty
  // endpoint between them.
  const std::map<std::string, std::string> env{
      {"KAVRO_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:4443/a.json  https://127.0.0.1:4443/b.json"},
      {"KAVRO_TEST_UPDATE_PUBKEY", "a2V5"},
      {"KAVRO_TEST_UPDATE_CA_FILE", "/tmp/ca.pem"},
      {"KAVRO_TEST_UPDATE_INSTALL_COMMAND", "dpkg --root=/tmp/scratch -i"}};
  UpdateSettings s;
  s.endpoints = {"https://kavrostudio.com/kavro-terminal/latest.json"};
  s.public_key = "built-in";
  // The lookup is passed in as a function, so the test leaves the real process environment alone.
  // The pointers it returns belong to `env`, which outlives the call.
  apply_test_seams(s, [&](const char* name) {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(s.endpoints, (std::vector<std::string>{"https://127.0.0.1:4443/a.json", "https://127.0.0.1:4443/b.json"}));
  EXPECT_EQ(s.public_key, "a2V5");
  EXPECT_EQ(s.extra_ca_file, "/tmp/ca.pem");
  EXPECT_EQ(s.install_command, (std::vector<std::string>{"dpkg", "--root=/tmp/scratch", "-i"}));

  UpdateSettings untouched;
  untouched.public_key = "built-in";
  // A variable that is set but empty counts as not set, so the built-in values stay.
  apply_test_seams(untouched, [](const char*) -> const char* { return ""; });
  EXPECT_EQ(untouched.public_key, "built-in");
  EXPECT_TRUE(untouched.install_command.empty());
}

// The install step through real processes: a stand-in for pkexec and for the package tool.
TEST(UpdateInstall, CommandsAndTheirFailures) {
  EXPECT_EQ(package_install_command(true), (std::vector<std::string>{"/usr/bin/dpkg", "-i"}));
  EXPECT_EQ(package_install_command(false), (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/dpkg", "-i"}));

  ScratchDir dir;
  // Writes a small shell script and gives its owner all permissions; without the execute bit it
  // could not be started as a program.
  const auto script = [&](const std::string& name, const std::string& body) {
    const auto path = dir / name;
    test::write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  const std::string pkexec = script("pkexec", "echo 'Error executing command as another user: Not authorized' >&2\n"
                                              "[ \"$1\" = dismiss ] && exit 126; exit 127");
  // Writes its first argument to a log beside the script. With FAIL set it then ends with status 2
  // and a message on stderr.
  const std::string tool = script("fake-dpkg", "echo \"installing $1\" > \"$(dirname \"$0\")/log\"\n"
                                               "[ -n \"$FAIL\" ] && { echo 'dpkg: error: broken package' >&2; exit 2; }\n"
                                               "exit 0");
  // The blank in the name shows that the path travels as one argument; if it were split, the log
  // would end at "kavro".
  const std::string package = (dir / "kavro update.deb").string();

  EXPECT_TRUE(run_install_command({tool}, package));
  EXPECT_EQ(test::read_file(dir / "log"), "installing " + package + "\n");

  // The package path is appended as the last argument. In the case with `FAIL=1`, sh therefore
  // sees the tool as $0 and the package as $1. A program that cannot be started has its own text
  // with the system's reason, separate from an exit status, and an empty command is refused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{pkexec, "dismiss"}, "The authentication was cancelled"},
      {{pkexec, "deny"}, "The authentication failed: Error executing command as another user: Not authorized"},
      {{"sh", "-c", "FAIL=1 exec \"$0\" \"$1\"", tool},
       "The package installer failed with exit status 2: dpkg: error: broken package"},
      {{"sh", "-c", "kill -TERM $$"}, "The package installer was ended by signal 15"},
      {{(dir / "missing").string()},
       "The package installer " + (dir / "missing").string() + " could not be started: No such file or directory"},
      {{}, "No package installer is configured"},
  };
  for (const auto& [command, error] : cases) {
    Status s = run_install_command(command, package);
    ASSERT_FALSE(s) << error;
    EXPECT_EQ(s.error(), error);
  }
}

TEST(UpdateInstall, TheInstallerInheritsNoDescriptorsOfOurs) {
  ScratchDir dir;
  // Deliberately without close-on-exec, and far above what the child opens itself.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 200);
  // F_DUPFD returns the lowest free descriptor from 200 upwards, or -1 on failure, which this
  // check also catches.
  ASSERT_GE(leaked, 200);
  const auto out = dir / "fds";
  // The output path becomes $0 of the inline script, and the appended "pkg" becomes $1, which it
  // does not use.
  EXPECT_TRUE(run_install_command({"sh", "-c", "ls /proc/self/fd > \"$0\"", out.string()}, "pkg"));
  ::close(leaked);
  std::istringstream listed(test::read_file(out));
  std::vector<int> fds;
  for (int fd; listed >> fd;) fds.push_back(fd);
  // Without this, an empty listing would pass the loop below without checking anything.
  EXPECT_FALSE(fds.empty());
  // The limit leaves room for the standard streams and the descriptor ls opens to read the folder,
  // and stays far below the leaked one at 200 or more.
  for (int fd : fds) EXPECT_LT(fd, 10) << "inherited descriptor " << fd;
}

}  // namespace
}  // namespace kavro::updates
