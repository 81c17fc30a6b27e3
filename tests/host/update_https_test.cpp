// The update service against a real HTTPS server on 127.0.0.1 whose certificate comes from a throw-away
// CA made by this test; the service trusts that CA only because the test says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <future>

#include <nlohmann/json.hpp>

#include "update_support.h"
#include "updates/http.h"
#include "updates/update_service.h"

namespace kavro::updates {
namespace {

using test::ScratchDir;
using test::SigningKey;

// One server, its certificates and its `www` folder last for the whole suite, while the signing
// key and the scratch folder are new for each test. A test usually serves a package, publishes a
// signed manifest for it, builds a service from `settings`, calls `check` and then
// `download_and_install`. Files put into `www` stay there for later tests, so a name used twice
// must be served again with the content the test needs.
class LocalHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    std::filesystem::create_directory(*dir_ / "www");
    test::write_file(*dir_ / "server.ext",
                     "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::string d = test::shell_quote(dir_->path().string()) + "/";
    // `-nodes` leaves the keys unencrypted, so neither openssl nor the server stops to ask for a
    // passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order matters: the CA's key and certificate come first, then the server's key and
    // signing request, and the last command signs that request with the files of the first two.
    for (const std::string& command :
         {"openssl req -x509" + ec + " -keyout " + d + "ca.key -out " + d + "ca.pem -days 2 -subj '/CN=Kavro test CA'",
          "openssl req" + ec + " -keyout " + d + "server.key -out " + d + "server.csr -subj '/CN=127.0.0.1'",
          "openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " +
              d + "server.pem -days 2 -extfile " + d + "server.ext"}) {
      const auto r = test::run_command(command);
      ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
    }
    // `popen` runs the command through a shell, and `exec` makes Python take that shell's place,
    // so `pclose` later waits for the server itself and no shell stays in between.
    server_ = ::popen(("exec /usr/bin/python3 " + test::shell_quote(KAVRO_TEST_HTTPS_SERVER) + " " + d + "www " + d +
                       "server.pem " + d + "server.key")
                          .c_str(),
                      "r");
    ASSERT_NE(server_, nullptr);
    // This read blocks until the server has printed its port and process id. `url` needs the port,
    // so no test can begin before it is known.
    ASSERT_EQ(std::fscanf(server_, "%d %d", &port_, &server_pid_), 2) << "the test server did not start";
  }

  static void TearDownTestSuite() {
    // The signal has to come before `pclose`, which waits for the process to end and would
    // otherwise hang. The id is checked because after a failed start it may still be 0, and `kill`
    // with 0 signals the whole process group of the test.
    if (server_pid_ > 0) ::kill(server_pid_, SIGTERM);
    if (server_ != nullptr) ::pclose(server_);
    delete dir_;
    server_ = nullptr;
    dir_ = nullptr;
  }

  static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  static std::string ca_file() { return (dir_->path() / "ca.pem").string(); }
  // A name may contain a folder, as `probe/...` does, but the folder is not made here; callers
  // create it under `www` first.
  static void serve(const std::string& name, const std::string& content) { test::write_file(*dir_ / "www" / name, content); }

  UpdateSettings settings(std::vector<std::string> endpoints) {
    UpdateSettings s;
    s.endpoints = std::move(endpoints);
    s.public_key = key.public_key_setting();
    // The running version lies below the 0.3.0 that `publish` announces, so a published manifest
    // counts as an update.
    s.current_version = "0.2.2";
    s.platform = linux_platform("deb");
    s.extra_ca_file = ca_file();
    s.temp_root = temp.path();
    // A recording installer stands in for the package tool.
    const auto script = temp.path() / "record-install";
    // The package path arrives as the script's first argument. The copy is put beside the script,
    // which is in `temp`, and that is where `installed` looks for it.
    test::write_file(script, "#!/bin/sh\ncp \"$1\" \"$(dirname \"$0\")/installed.deb\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    s.install_command = {script.string()};
    return s;
  }

  // Publishes a manifest naming `download`, signed by `signer` over `bytes` as the file the download names.
  void publish(const std::string& name, const std::string& bytes, const std::string& download, const SigningKey& signer) {
    // This is the most specific key the client asks for, such as `linux-x86_64-deb`, put together
    // from the architecture of this build.
    const std::string platform = "linux-" + std::string(build_arch()) + "-deb";
    // The signature carries a file name, which has to equal the last part of the download address:
    // `/probe/k.deb` is signed as `k.deb`. Without a slash `rfind` gives npos, and adding 1 wraps
    // to 0, which keeps the whole text.
    const std::string file_name = download.substr(download.rfind('/') + 1);
    // The JSON is pasted together from raw text with nothing escaped, so the URL and the signature
    // must not contain quotes or backslashes.
    serve(name, R"({"version":"0.3.0","notes":"Signed and sealed.","pub_date":"2024-05-01T10:00:00+02:00",)"
                R"("platforms":{")" + platform + R"(":{"url":")" + url(download) + R"(","signature":")" +
                    signer.sign_file(bytes, file_name) + R"("}}})");
  }

  // A real package of this program under `dir`; by default the offered 0.3.0 for this machine.
  std::string deb(const test::DebFields& fields = {}) { return test::make_deb(temp.path(), fields); }
  // The name is fixed to the offered version and this machine's architecture, whatever fields the
  // package was built with. Packages that differ only inside therefore need separate folders.
  static std::string deb_name() { return "kavro-terminal_0.3.0_" + test::debian_arch() + ".deb"; }

  std::filesystem::path installed() const { return temp.path() / "installed.deb"; }

  SigningKey key;
  ScratchDir temp;
  // These are shared by the suite and belong to SetUpTestSuite and TearDownTestSuite; a single
  // test may add files to the folder but must not replace or free them.
  static ScratchDir* dir_;
  static FILE* server_;
  static int port_;
  static int server_pid_;
};
ScratchDir* LocalHttps::dir_ = nullptr;
FILE* LocalHttps::server_ = nullptr;
int LocalHttps::port_ = 0;
int LocalHttps::server_pid_ = 0;

TEST_F(LocalHttps, OffersDownloadsVerifiesAndInstalls) {
  const std::string package = deb();
  serve(deb_name(), package);
  publish("offer.json", package, "/" + deb_name(), key);
  UpdateService service(settings({url("/offer.json")}));
  auto offer = service.check();
  ASSERT_TRUE(offer) << offer.error();
  // The result has two layers: the outer one tells whether the check worked, the inner one whether
  // there is an update. An inner empty value is a success that offers nothing.
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.3.0");
  EXPECT_EQ((*offer)->notes, "Signed and sealed.");
  // No offer is passed in: the service remembers the one its last `check` found, so `check` has to
  // come first.
  Status installed_ok = service.download_and_install();
  ASSERT_TRUE(installed_ok) << installed_ok.error();
  EXPECT_EQ(test::read_file(installed()), package);
}

TEST_F(LocalHttps, TheSystemsPackageToolInstallsIntoAScratchRoot) {
  // Tiny real packages, installed by dpkg into a root of its own.
  const auto scratch = temp.path() / "root";
  std::filesystem::create_directories(scratch / "var/lib/dpkg/updates");
  std::filesystem::create_directories(scratch / "var/lib/dpkg/info");
  // dpkg expects its status file to exist; an empty one stands for a root with nothing installed,
  // so the invented dependency below cannot be met.
  test::write_file(scratch / "var/lib/dpkg/status", "");
  const std::string package = deb();
  const std::string unmet = deb(test::DebFields().with_extra("Depends: kavro-missing-dependency\n"));
  for (const char* folder : {"probe", "unmet", "broken"}) std::filesystem::create_directories(dir_->path() / "www" / folder);
  serve("probe/" + deb_name(), package);
  serve("unmet/" + deb_name(), unmet);
  // These bytes are no package, yet they are signed correctly further down. That gets them past
  // the signature, so the failure comes from reading the package.
  serve("broken/" + deb_name(), "!<arch>\nnot really a package");
  publish("probe.json", package, "/probe/" + deb_name(), key);
  publish("unmet.json", unmet, "/unmet/" + deb_name(), key);
  publish("broken.json", "!<arch>\nnot really a package", "/broken/" + deb_name(), key);

  UpdateSettings s = settings({url("/probe.json")});
  // The service adds the package path after these arguments, so `-i` has to stay last. The two
  // force options let dpkg run without root and run package scripts without changing into the
  // scratch root.
  s.install_command = {"dpkg", "--root=" + scratch.string(), "--force-not-root", "--force-script-chrootless", "-i"};
  UpdateService service(s);
  ASSERT_TRUE(service.check());
  Status status = service.download_and_install();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(test::read_file(scratch / "usr/share/kavro-terminal/version"), "0.3.0\n");
  EXPECT_EQ(test::run_command("dpkg --root=" + test::shell_quote(scratch.string()) +
                              " -s kavro-terminal | grep '^Status:'")
                .output,
            "Status: install ok installed\n");

  // dpkg's own error line, not its closing list of failed packages; dpkg-deb's for what is no package.
  const std::vector<std::pair<std::string, std::string>> failures{
      {"/unmet.json", "The package installer failed with exit status 1: dpkg: error processing package kavro-terminal"},
      {"/broken.json", "The update package could not be read: dpkg-deb: error: "},
  };
  // A service is bound to its endpoints when it is built, so each failure gets a new one from the
  // changed settings.
  for (const auto& [offer, error] : failures) {
    s.endpoints = {url(offer)};
    UpdateService failing(s);
    ASSERT_TRUE(failing.check());
    status = failing.download_and_install();
    ASSERT_FALSE(status) << offer;
    EXPECT_TRUE(status.error().starts_with(error)) << status.error();
  }
}

// A server that trickles the download holds nothing up for long: the download ends with a failure that
// says which limit it broke, and once the server answers properly the same offer installs.
TEST_F(LocalHttps, ATrickledDownloadFailsAndARetryInstalls) {
  const std::string package = deb();
  serve(deb_name(), package);
  struct Case {
    std::string name;
    std::uint64_t rate;  // what the server sends a second
    std::function<void(UpdateSettings&)> limits;
    std::string error;
  };
  const std::vector<Case> cases{
      {"slower than the minimum rate", 2,
       [](UpdateSettings& s) {
         // At 2 bytes a second the first window of one second already falls far below 1024, so
         // this case fails quickly.
         s.download_min_rate = 1024;
         s.download_rate_window = std::chrono::seconds(1);
       },
       "The download was too slow: less than 1 KiB a second over 1 second"},
      // Steady enough for the rate, far too slow for the deadline (2 MiB at 64 KiB a second).
      {"past the deadline", 64 << 10,
       [](UpdateSettings& s) {
         // 2 MiB at 64 KiB a second would take about 32 seconds, so the 5 second deadline comes
         // first. A minimum of 1 byte a second over a 60 second window keeps the rate rule from
         // ending the download earlier.
         s.download_deadline = std::chrono::seconds(5);
         s.download_min_rate = 1;
         s.download_rate_window = std::chrono::seconds(60);
       },
       "The download did not finish within 5 seconds"},
  };
  const std::string big = deb(test::DebFields().with_payload(2 << 20));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rate picks the package: the case with 2 takes the small one, the case with 65536 the 2
    // MiB one, which is large enough to still be under way at the deadline.
    const std::string bytes = c.rate < 1024 ? package : big;
    const std::string dir = c.rate < 1024 ? "slow" : "big";
    std::filesystem::create_directories(dir_->path() / "www" / dir);
    serve(dir + "/" + deb_name(), bytes);
    // The empty `.trickle` file beside the package turns the slow sending on. Removing it later
    // lets the same address answer normally, so the signed manifest can stay as it is.
    serve(dir + "/" + deb_name() + ".trickle", "");
    const std::string download = "/trickle/" + std::to_string(c.rate) + "/" + dir + "/" + deb_name();
    publish(dir + ".json", bytes, download, key);
    UpdateSettings s = settings({url("/" + dir + ".json")});
    c.limits(s);
    UpdateService service(s);
    ASSERT_TRUE(service.check());
    Status failed = service.download_and_install();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_FALSE(std::filesystem::exists(installed()));

    std::filesystem::remove(dir_->path() / "www" / dir / (deb_name() + ".trickle"));
    // The same service is used without another `check`: a failed download must leave the offer in
    // place. The retry also runs under the same tight limits, so it shows that a normal download
    // fits them.
    Status retried = service.download_and_install();
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(test::read_file(installed()), bytes);
    // Both cases share `temp`, and the next one expects no installed file after its failed
    // download.
    std::filesystem::remove(installed());
  }
}

TEST_F(LocalHttps, NoUpdateFailuresAndRejections) {
  SigningKey other;
  serve("real.deb", "real package");
  publish("other-key.json", "real package", "/real.deb", other);
  // The download address itself answers 404, so this signature is never compared; the status ends
  // the attempt first.
  publish("missing-download.json", "real package", "/status/404", key);

  auto none = UpdateService(settings({url("/status/204")})).check();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  auto not_found = UpdateService(settings({url("/status/404")})).check();
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "Could not fetch a valid release JSON from the remote");

  UpdateService missing(settings({url("/missing-download.json")}));
  // `check` succeeds because the manifest is sound. The download's status and signature come into
  // play only in `download_and_install`, which is why the errors are expected there.
  ASSERT_TRUE(missing.check());
  EXPECT_EQ(missing.download_and_install().error(), "Download request failed with status: 404 Not Found");

  UpdateService wrong_key(settings({url("/other-key.json")}));
  ASSERT_TRUE(wrong_key.check());
  EXPECT_EQ(wrong_key.download_and_install().error(),
            "The signature was created with a different key than the one provided");
  EXPECT_FALSE(std::filesystem::exists(installed()));
}

TEST_F(LocalHttps, AHangingEndpointTimesOutAndTheNextIsAsked) {
  // The version offered equals the running one, so a proper answer means no update, and the
  // made-up address and signature are never used.
  serve("hang-next.json", R"({"version":"0.2.2","url":"https://x/y","signature":"c2ln"})");
  UpdateSettings alone = settings({url("/hang")});
  alone.check_timeout = std::chrono::seconds(1);
  auto timed_out = UpdateService(alone).check();
  ASSERT_FALSE(timed_out);
  // The opening words are libcurl's own text for a timeout; what follows them can vary and is not
  // compared.
  EXPECT_TRUE(timed_out.error().starts_with("Timeout was reached")) << timed_out.error();

  // The timeout is per endpoint; the next one gets a whole one (generous, for a busy machine).
  UpdateSettings two = settings({url("/hang"), url("/hang-next.json")});
  two.check_timeout = std::chrono::seconds(3);
  auto next = UpdateService(two).check();
  ASSERT_TRUE(next) << next.error();
  EXPECT_FALSE(next->has_value());
}

// The program's exit waits for the worker a check runs on: once the stop is set, a request that would
// otherwise wait for its own time limit (here ten minutes) gives up, and no new one is sent.
TEST_F(LocalHttps, TheProgramsStopEndsARequestInFlight) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  UpdateSettings hanging = settings({url("/hang")});
  hanging.check_timeout = std::chrono::minutes(10);
  hanging.stop = stop;
  UpdateService service(hanging);
  // The check runs on its own thread because it blocks. The future is declared after `service`, so
  // it is destroyed first, and its destructor waits for the thread; the service therefore outlives
  // the call even when an assertion leaves the test early.
  auto checked = std::async(std::launch::async, [&service] { return service.check(); });
  // Being still unfinished after 300 ms is the wanted state here: the request must be waiting when
  // the flag is set, or the test would show nothing about ending one in flight.
  EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the endpoint answered";
  stop->store(true);
  ASSERT_EQ(checked.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stop was not heard";
  auto result = checked.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The program is ending");

  // Afterwards nothing is asked at all.
  UpdateSettings answering = settings({url("/status/204")});
  // The flag is shared and still set. This endpoint would answer with no update, so the error
  // shows that the service gave up before using an answer.
  answering.stop = stop;
  auto refused = UpdateService(answering).check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The program is ending");
}

TEST_F(LocalHttps, OnlyTheSystemStoreIsTrustedWithoutTheTestCa) {
  UpdateSettings shipped = settings({url("/status/204")});
  // With the test CA taken out, nothing vouches for the server's certificate, and the same address
  // that otherwise reports no update must fail.
  shipped.extra_ca_file.clear();
  auto r = UpdateService(shipped).check();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

TEST_F(LocalHttps, RequestsCarryTheirHeadersAndLimits) {
  HttpGet get = curl_http_get({std::chrono::seconds(10), ca_file(), nullptr});
  // One request object is used for the whole test and changed step by step, so fields set earlier,
  // such as the limit and the headers, still hold for later requests unless they are set again.
  HttpRequest request;
  request.url = url("/headers");
  request.accept = "application/json";
  request.user_agent = "kavro-terminal-updater/0.2.2";
  request.max_bytes = 1 << 20;
  auto headers = get(request);
  // The server sends back the headers it received as JSON, so the test sees what really went over
  // the wire.
  ASSERT_TRUE(headers) << headers.error();
  const auto seen = nlohmann::json::parse(headers->body);
  EXPECT_EQ(seen["Accept"], "application/json");
  EXPECT_EQ(seen["User-Agent"], "kavro-terminal-updater/0.2.2");

  serve("big.deb", std::string(8192, 'b'));
  request.max_bytes = 4096;
  // This word becomes the subject of the size error, giving `The download is larger than ...`.
  request.body_name = "download";
  for (const char* path : {"/big.deb", "/unsized/8192"}) {
    request.url = url(path);
    auto big = get(request);
    ASSERT_FALSE(big) << path;
    EXPECT_EQ(big.error(), "The download is larger than the limit of 4 KiB") << path;
  }
  // A body of exactly the limit is accepted; only more than 4096 bytes is refused.
  request.url = url("/unsized/4096");
  auto fits = get(request);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->body.size(), 4096u);

  // The limit is still 4096 and the file has 8192 bytes, so a failure by size is possible as well.
  // That message does not contain `http`, which is how the check below tells the two apart.
  request.url = url("/to-http/big.deb");
  auto downgraded = get(request);
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().find("http"), std::string::npos) << downgraded.error();
}

}  // namespace
}  // namespace kavro::updates
