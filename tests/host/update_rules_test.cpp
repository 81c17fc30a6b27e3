// Plain rules of the update service: version order, dates, platform keys, endpoint texts, the manifest's
// two forms and the Windows installer command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/self_exe.h"
#include "platform/self_exe.h"
#include "updates/http.h"
#include "updates/manifest.h"
#include "updates/package_check.h"
#include "updates/platform.h"
#include "updates/rfc3339.h"
#include "updates/semver.h"
#include "updates/windows_installer.h"

namespace kavro::updates {
namespace {

// The chain covers the rules one by one: numbers compare as numbers (0.2.9 before 0.2.10, `beta.2`
// before `beta.11`), a numeric part ranks below a word (`10` before `alpha`), a shorter list ranks
// below a longer one with the same start, and a pre-release ranks below its release. The last
// major number is 2^64 - 1, the largest that 64 bits hold.
TEST(SemVer, PrecedenceFollowsTheStandard) {
  // Each version is lower than the next (semver.org's own example chain and more).
  const std::vector<std::string> ascending{
      "0.0.0",         "0.0.1",          "0.1.0",          "0.2.2-rc.1",       "0.2.2",
      "0.2.9",         "0.2.10",         "1.0.0-0",        "1.0.0-0.3",        "1.0.0-1",
      "1.0.0-2",       "1.0.0-10",       "1.0.0-alpha",    "1.0.0-alpha.1",    "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",   "1.0.0-beta.11",  "1.0.0-rc.1",       "1.0.0",
      "1.0.1",         "1.10.0",         "2.0.0",          "18446744073709551615.0.0"};
  // Writing `i + 1 < size()` avoids `size() - 1`, which would wrap to a huge number for an empty
  // list.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = SemVer::parse(ascending[i]);
    const auto higher = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower);
  }
}

// Build metadata is left out when versions are compared but kept in the text, so two equal
// versions can print differently. Leading zeros are allowed there, as in `build.01`.
TEST(SemVer, BuildMetadataNeverDecidesAndTextRoundTrips) {
  EXPECT_EQ(*SemVer::parse("1.0.0+20130313144700"), *SemVer::parse("1.0.0+exp.sha.5114f85"));
  EXPECT_EQ(*SemVer::parse("1.0.0-rc.1+build.01"), *SemVer::parse("1.0.0-rc.1"));
  for (const char* text : {"1.2.3", "1.2.3-alpha.7.x-y-z", "1.2.3-rc.1+build.001", "0.0.0+a-b.c"}) {
    EXPECT_EQ(SemVer::parse(text)->to_string(), text);
  }
}

TEST(SemVer, MalformedTextsAreRefused) {
  // The less obvious cases: a numeric pre-release part may not start with zero (`-01`), an empty
  // part is refused (`a..b`, `-+b`), and spaces are not trimmed. 18446744073709551616 is 2^64, one
  // more than 64 bits hold, and has to be refused instead of wrapping to 0.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", "1.2.3 ", " 1.2.3",
                           "1.2.-3", "-1.2.3", "1.2.3-+b", "18446744073709551616.0.0", "1.2.x", "1..3"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
}

// The day is checked against the real calendar: 2000 is a leap year because 400 divides it, while
// 1900 is not. Second 60 is allowed for leap seconds, 61 is not. Small `t` and `z` and a space
// between date and time are accepted, but an offset is required and needs its colon and an hour
// below 24.
TEST(Rfc3339, DateTimesAndTheirCalendar) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"2024-02-29T13:05:09Z", true},          {"2024-02-29T13:05:09.123456+01:00", true},
      {"1985-04-12t23:20:50.52z", true},       {"1990-12-31 15:59:60-08:00", true},
      {"2000-02-29T00:00:00Z", true},          {"2023-02-29T00:00:00Z", false},
      {"1900-02-29T00:00:00Z", false},         {"2024-04-31T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},         {"2024-00-01T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},         {"2024-01-01T00:60:00Z", false},
      {"2024-01-01T00:00:61Z", false},         {"2024-01-01T00:00:00", false},
      {"2024-01-01", false},                   {"2024-01-01T00:00:00.Z", false},
      {"2024-01-01T00:00:00+0100", false},     {"2024-01-01T00:00:00+24:00", false},
      {"2024-1-01T00:00:00Z", false},          {"2024-01-01T00:00:00Z ", false},
      {"", false},                             {"Tue, 01 Jan 2024 00:00:00 GMT", false}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_rfc3339_date_time(text), valid) << text;
}

TEST(UpdatePlatform, KeysAreMostSpecificFirst) {
  EXPECT_EQ(platform_keys({"linux", "x86_64", "deb"}), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(platform_keys({"linux", "aarch64", "deb"}),
            (std::vector<std::string>{"linux-aarch64-deb", "linux-aarch64"}));
  EXPECT_EQ(platform_keys({"windows", "x86_64", "nsis"}),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  // Without a bundle type there is only the general key, not one that ends in a dash.
  EXPECT_EQ(platform_keys({"linux", "x86_64", ""}), std::vector<std::string>{"linux-x86_64"});
  const Platform here = linux_platform("deb");
  EXPECT_EQ(here.target, "linux");
  EXPECT_EQ(here.arch, build_arch());
#if defined(__x86_64__)
  // Other machines build for another architecture, so the fixed name is compared only on this one.
  EXPECT_EQ(build_arch(), "x86_64");
#endif
}

TEST(UpdatePlatform, PlaceholdersInBothSpellings) {
  const Platform p{"linux", "x86_64", "deb"};
  EXPECT_EQ(fill_placeholders("https://h/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", p, "0.2.2"),
            "https://h/linux/x86_64/0.2.2?k=deb");
  // `%7B` and `%7D` are the percent-encoded braces, the form a placeholder takes once an address
  // has been through a URL encoder. Both spellings may occur in one address.
  EXPECT_EQ(fill_placeholders("https://h/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
                              "%7B%7Bbundle_type%7D%7D/{{target}}",
                              p, "0.2.2"),
            "https://h/linux-x86_64/0.2.2/deb/linux");
  EXPECT_EQ(fill_placeholders("https://h/kavro-terminal/latest.json", p, "0.2.2"), "https://h/kavro-terminal/latest.json");
  // An unknown name and a placeholder that is never closed stay in the address as written; neither
  // is an error or replaced by nothing.
  EXPECT_EQ(fill_placeholders("https://h/{{unknown}}/{{arch", p, "1"), "https://h/{{unknown}}/{{arch");
}

TEST(UpdatePlatform, OnlyHttpsEndpointsAreSecure) {
  // The scheme is compared without regard to case, and an address with a port is fine.
  for (const char* url : {"https://kavrostudio.com/kavro-terminal/latest.json", "HTTPS://H/x", "https://127.0.0.1:8443/"}) {
    EXPECT_TRUE(is_secure_endpoint(url)) << url;
  }
  for (const char* url : {"http://kavrostudio.com/latest.json", "ftp://h/x", "https:/h", "https://", "", "file:///x"}) {
    EXPECT_FALSE(is_secure_endpoint(url)) << url;
  }
}

TEST(UpdateHttp, StatusAndSizeTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(204), "204 No Content");
  // A code without a known reason phrase gives the number alone, with no trailing space.
  EXPECT_EQ(status_text(599), "599");
  // The largest unit that divides the size evenly is used: 64 << 10 is 65536 bytes and prints as
  // 64 KiB, while 1000 is no multiple of 1024 and stays in bytes.
  EXPECT_EQ(byte_size_text(256ull << 20), "256 MiB");
  EXPECT_EQ(byte_size_text(64 << 10), "64 KiB");
  EXPECT_EQ(byte_size_text(1000), "1000 bytes");
  using namespace std::chrono_literals;
  // Durations follow the same idea: 90 seconds is no whole number of minutes and 1500 ms no whole
  // number of seconds, so both keep the smaller unit. The singular is used for exactly one.
  const std::vector<std::pair<std::chrono::milliseconds, std::string>> durations{
      {30min, "30 minutes"}, {1min, "1 minute"}, {90s, "90 seconds"}, {1s, "1 second"}, {1500ms, "1500 milliseconds"}};
  for (const auto& [duration, text] : durations) EXPECT_EQ(duration_text(duration), text);
}

TEST(UpdatePackage, TheDownloadsFileNameComesFromItsAddress) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"https://u.test/releases/kavro-terminal_0.3.0_amd64.deb", "kavro-terminal_0.3.0_amd64.deb"},
      {"https://u.test/k.deb?token=a/b.deb#part", "k.deb"},
      {"https://u.test/a%20b.deb", "a b.deb"},
      {"HTTP://U.TEST:8443/dl/k.zip", "k.zip"},
      {"https://u.test/x/..%2Fk.deb", std::nullopt},  // a name that is a path
      {"https://u.test/k%00.deb", std::nullopt},
      {"https://u.test/releases/", std::nullopt},
      {"https://u.test", std::nullopt},
      {"https://u.test/%2E%2E", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(download_file_name(url), name) << url;
}

TEST(UpdatePackage, TheSignedFileMustBeTheDownloadedOne) {
  // The comment is a list of fields parted by tabs. Only `file:` is matched; the time and the
  // extra `hashed` field do not disturb it.
  EXPECT_TRUE(check_signed_file("timestamp:1\tfile:k_0.3.0.deb\thashed", "k_0.3.0.deb"));
  // Names must agree exactly, capitals included. A comment that names no file is refused as well,
  // since otherwise an old signed package could be offered under a new version.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"timestamp:1\tfile:k_0.2.1.deb", "The signature is for k_0.2.1.deb, not the offered k_0.3.0.deb."},
      {"timestamp:1\tfile:K_0.3.0.deb", "The signature is for K_0.3.0.deb, not the offered k_0.3.0.deb."},
      {"timestamp:1", "The signature names no file, so it cannot be matched to the offered k_0.3.0.deb."},
  };
  for (const auto& [comment, error] : refused) EXPECT_EQ(check_signed_file(comment, "k_0.3.0.deb").error(), error);
}

TEST(UpdatePackage, ItsControlFieldsMustNameTheOffer) {
  // The values are the package name, the offered version, the running version and the Debian
  // architecture. Three are compared with the package's own fields; the running version is there
  // for the test of being newer.
  const ExpectedPackage offer{"kavro-terminal", "0.2.3", "0.2.2", "amd64"};
  const PackageFields right{"kavro-terminal", "0.2.3", "amd64"};
  EXPECT_TRUE(check_package_fields(right, offer));
  struct Case {
    PackageFields fields;
    ExpectedPackage offer;
    std::string error;
  };
  // Most cases change one field. The version must match the offer as text, so `0.2.3+b1` is
  // refused although build metadata does not count when versions are ordered. `all` is refused
  // even though Debian uses it for packages that fit any machine. The last two agree with their
  // offer but are not newer than 0.2.2; Debian's ordering would put the epoch in `1:0.2.3` above
  // it, but that does not count here.
  const std::vector<Case> cases{
      {{"kavro-other", "0.2.3", "amd64"}, offer, "The update package is kavro-other, not kavro-terminal."},
      {{"kavro-terminal", "0.2.1", "amd64"}, offer, "The update package is for version 0.2.1, not the offered 0.2.3."},
      {{"kavro-terminal", "0.2.3+b1", "amd64"}, offer,
       "The update package is for version 0.2.3+b1, not the offered 0.2.3."},
      {{"kavro-terminal", "0.2.3", "arm64"}, offer,
       "The update package is for the arm64 architecture, not this machine's amd64."},
      {{"kavro-terminal", "0.2.3", "all"}, offer,
       "The update package is for the all architecture, not this machine's amd64."},
      {{"kavro-terminal", "0.2.2", "amd64"}, {"kavro-terminal", "0.2.2", "0.2.2", "amd64"},
       "The update package's version 0.2.2 is not newer than the running 0.2.2."},
      {{"kavro-terminal", "1:0.2.3", "amd64"}, {"kavro-terminal", "1:0.2.3", "0.2.2", "amd64"},
       "The update package's version 1:0.2.3 is not newer than the running 0.2.2."},
  };
  for (const auto& c : cases) EXPECT_EQ(check_package_fields(c.fields, c.offer).error(), c.error) << c.error;
}

TEST(UpdatePackage, ControlFieldsAsTheReaderPrintsThem) {
  auto parsed = parse_package_fields("Package: kavro-terminal\nVersion: 0.2.3\nArchitecture: amd64\n");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->package, "kavro-terminal");
  EXPECT_EQ(parsed->version, "0.2.3");
  EXPECT_EQ(parsed->architecture, "amd64");
  // The reader's own notes pass; a field's name is not case-sensitive.
  auto noted = parse_package_fields("dpkg-deb: warning: odd\npackage: k\nVERSION: 1.0.0\nArchitecture: amd64\n");
  ASSERT_TRUE(noted) << noted.error();
  EXPECT_EQ(noted->package, "k");

  // With several fields absent the first one, Package, is reported. An indented line continues the
  // field before it, and a repeated field would leave two answers to what the package is, so both
  // are refused instead of one value being picked.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"Package: k\nArchitecture: amd64\n", "The update package has no Version field."},
      {"", "The update package has no Package field."},
      {"Package: k\n Package: kavro-terminal\nVersion: 1.0.0\nArchitecture: amd64\n",
       "The update package's control fields are malformed."},
      {"Package: k\nPackage: kavro-terminal\nVersion: 1.0.0\nArchitecture: amd64\n",
       "The update package's control fields are malformed."},
  };
  for (const auto& [output, error] : refused) EXPECT_EQ(parse_package_fields(output).error(), error) << output;

  EXPECT_EQ(debian_architecture("x86_64"), "amd64");
  EXPECT_EQ(debian_architecture("aarch64"), "arm64");
  // An architecture with no known Debian name gives no value, not the input unchanged.
  EXPECT_EQ(debian_architecture("sparc"), std::nullopt);
  // The architecture this build runs on must have a Debian name, or no package could be matched to
  // the machine.
  EXPECT_TRUE(debian_architecture(build_arch()));
}

// The display mode picks the first switch: `/P` for passive, `/S` for quiet and none for the basic
// window, which also goes without `/R`. `/ARGS` has to be last of the installer's own switches
// because the program's arguments follow it. They stay separate list entries, so `b c` is not
// quoted here.
TEST(WindowsInstaller, NsisArguments) {
  EXPECT_EQ(nsis_update_args(WindowsInstallMode::kPassive, {}),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
  EXPECT_EQ(nsis_update_args(WindowsInstallMode::kQuiet, {"--a", "b c"}),
            (std::vector<std::string>{"/S", "/R", "/UPDATE", "/ARGS", "--a", "b c"}));
  EXPECT_EQ(nsis_update_args(WindowsInstallMode::kBasicUi, {"x"}), (std::vector<std::string>{"/UPDATE", "/ARGS", "x"}));
}

TEST(WindowsInstaller, MsiexecCommandLine) {
  // The list has a fixed order, on which the index checks below rely: entry 2 is the display
  // switch and entry 5 the property with the program's arguments. That property is present even
  // without arguments, as an empty pair of quotes.
  const CommandLine passive =
      msiexec_update_command("C:\\Windows", "C:\\Temp\\u\\kavro.msi", WindowsInstallMode::kPassive, {});
  EXPECT_EQ(passive.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(passive.args, (std::vector<std::string>{"/i", "C:\\Temp\\u\\kavro.msi", "/passive", "/promptrestart",
                                                    "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\""}));
  // The arguments are quoted twice. `say "hi"` first becomes `"say \"hi\""` as a command-line
  // argument; then each quote in the joined line is doubled, giving `""say \""hi\""""`, and the
  // property's own closing quote follows it. The backslashes are not doubled in the second step.
  const CommandLine quiet = msiexec_update_command("C:\\Windows", "p.msi", WindowsInstallMode::kQuiet,
                                                   {"--flag", "two words", "say \"hi\""});
  EXPECT_EQ(quiet.args[2], "/quiet");
  // Quotes of the argument line are doubled inside the property's own quotes.
  EXPECT_EQ(quiet.args[5], "LAUNCHAPPARGS=\"--flag \"\"two words\"\" \"\"say \\\"\"hi\\\"\"\"\"\"");
  EXPECT_EQ(msiexec_update_command("C:\\W", "p.msi", WindowsInstallMode::kBasicUi, {}).args[2], "/qb+");
}

TEST(WindowsInstaller, ArgumentQuotingRoundTripsThroughTheRuntimeParser) {
  // Quotes are added only where needed: for an empty argument, a space or a quote. Backslashes are
  // doubled only in front of a quote. `C:\path\` therefore stays as it is, while `C:\my path\`
  // ends in two backslashes, or the last one would escape the closing quote. In `a\"b` the
  // backslash becomes two and the quote gets one of its own, three in a row.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\path\\", "C:\\path\\"},
      {"C:\\my path\\", "\"C:\\my path\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""}};
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_windows_arg(arg), quoted) << arg;
}

TEST(Manifest, StaticFormPicksTheFirstListedPlatform) {
  auto m = parse_manifest(R"({
    "version": "0.3.0", "notes": "Faster.", "pub_date": "2024-05-01T10:00:00Z",
    "platforms": {
      "linux-x86_64": {"url": "https://h/generic.deb", "signature": "c2ln"},
      "linux-x86_64-deb": {"url": "https://h/kavro.deb", "signature": "ZGVi"},
      "windows-x86_64-msi": {"url": "https://h/k.msi", "signature": "bXNp"}
    }})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version_text, "0.3.0");
  EXPECT_EQ(m->notes, "Faster.");
  EXPECT_EQ(m->pub_date, "2024-05-01T10:00:00Z");
  // The order of the keys asked for decides, not the order in the document: the general entry is
  // listed first there, yet the `-deb` one is chosen.
  auto deb = download_for(*m, {"linux-x86_64-deb", "linux-x86_64"});
  ASSERT_TRUE(deb);
  EXPECT_EQ(deb->url, "https://h/kavro.deb");
  EXPECT_EQ(deb->signature, "ZGVi");
  // No `rpm` entry exists, so the search goes on to the general key.
  EXPECT_EQ(download_for(*m, {"linux-x86_64-rpm", "linux-x86_64"})->url, "https://h/generic.deb");
  // Only another installer kind listed for this target: no download.
  auto none = download_for(*m, {"windows-x86_64-nsis", "windows-x86_64"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "the update manifest has no download for this platform (`windows-x86_64-nsis`, `windows-x86_64`)");
}

TEST(Manifest, DynamicFormAndItsMissingFields) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: the download is found
  };
  // A missing field does not make the manifest unreadable. Parsing succeeds, and the error comes
  // only when the download is asked for, so a version can be read from a manifest without one. A
  // `null` counts as missing, for `url` as for `notes`.
  const std::vector<Case> cases{
      {R"({"version":"1.0.0","url":"https://h/a.deb","signature":"c2ln"})", nullptr},
      {R"({"version":"1.0.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://h/a.deb"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":null,"signature":"c2ln","notes":null})",
       "the `url` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.json);
    ASSERT_TRUE(m) << c.json << ": " << m.error();
    // The single download of this form belongs to no platform, so the keys passed here neither
    // select it nor appear in its errors.
    auto d = download_for(*m, {"linux-x86_64-deb", "linux-x86_64"});
    if (c.error == nullptr) {
      EXPECT_TRUE(d) << c.json;
      EXPECT_EQ(d->url, "https://h/a.deb");
    } else {
      ASSERT_FALSE(d) << c.json;
      EXPECT_EQ(d.error(), c.error) << c.json;
    }
  }
}

TEST(Manifest, UnusableDocumentsNameTheirFault) {
  // A missing version and one of the wrong type give the same message, while a text that is no
  // version is quoted back. A `url` of the wrong type is refused here, unlike the `null` above,
  // which passes parsing. Parsing knows no platform, so one bad platform entry refuses the whole
  // document. The byte `\xff` in the last case cannot occur in UTF-8, which JSON requires.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "the update manifest is not valid JSON"},
      {"{\"version\":\"1.0.0\"", "the update manifest is not valid JSON"},
      {"[1,2]", "the update manifest is not a JSON object"},
      {"{}", "the `version` field was not set on the updater response"},
      {R"({"version":1})", "the `version` field was not set on the updater response"},
      {R"({"version":"v1.0.0"})", "the `version` field is not a semantic version: v1.0.0"},
      {R"({"version":"1.0.0","notes":7})", "the `notes` field must be a text"},
      {R"({"version":"1.0.0","pub_date":"2024-02-30T00:00:00Z"})",
       "the `pub_date` field is not an RFC 3339 date and time: 2024-02-30T00:00:00Z"},
      {R"({"version":"1.0.0","pub_date":"yesterday"})",
       "the `pub_date` field is not an RFC 3339 date and time: yesterday"},
      {R"({"version":"1.0.0","platforms":[]})", "the `platforms` field must be an object"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
       "the platform entry `linux-x86_64` has no `signature` text"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"c2ln","url":3}}})",
       "the platform entry `linux-x86_64` has no `url` text"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://h/a"}})",
       "the platform entry `linux-x86_64` is not an object"},
      {R"({"version":"1.0.0","url":["https://h/a"]})", "the `url` field must be a text"},
      {"{\"version\":\"1.0.0\",\"notes\":\"\xff\"}", "the update manifest is not valid JSON"},
  };
  for (const auto& [json, error] : cases) {
    auto m = parse_manifest(json);
    ASSERT_FALSE(m) << json;
    EXPECT_EQ(m.error(), error) << json;
  }
}

TEST(Restart, StartsTheProgramNowInstalledUnderTheSamePath) {
  // The plus sign turns each lambda into a plain function pointer. These two stand in for the
  // question whether a program is installed at a path, so the answers do not depend on this
  // machine's files.
  auto everything_installed = +[](const std::string&) { return true; };
  auto nothing_installed = +[](const std::string&) { return false; };
  // Linux adds ` (deleted)` to the name of a running program whose file was removed or replaced,
  // which is what an installed update does. The suffix is cut off to reach the new file at the
  // same path.
  EXPECT_EQ(platform::posix::restart_program_path("/usr/bin/kavro-terminal (deleted)", everything_installed),
            "/usr/bin/kavro-terminal");
  EXPECT_EQ(platform::posix::restart_program_path("/usr/bin/kavro-terminal", everything_installed),
            "/usr/bin/kavro-terminal");
  // With nothing installed at the path, `/proc/self/exe` still leads to the program that is
  // running, even after its file was deleted.
  EXPECT_EQ(platform::posix::restart_program_path("/usr/bin/kavro-terminal (deleted)", nothing_installed),
            "/proc/self/exe");
  // An unknown or relative path is not used even though the check would say yes: a relative one
  // would depend on the current folder at the time of the restart.
  EXPECT_EQ(platform::posix::restart_program_path("", everything_installed), "/proc/self/exe");
  EXPECT_EQ(platform::posix::restart_program_path("relative", everything_installed), "/proc/self/exe");
  // This test program itself is installed where it runs from.
  EXPECT_NE(platform::restart_program_path(), "/proc/self/exe");
}

}  // namespace
}  // namespace kavro::updates
