// Plain rules of the host's side of the page: configuration, URLs, content types, the rendering choice,
// the keys the window hands to the page itself, the shells offered to the interface and how session
// events reach it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "lib/config.h"
#include "lib/web_rules.h"
#include "app/gtk/page_keys.h"
#include "app/gtk/rendering.h"
#include "pty/shell_policy.h"

namespace kavro {
namespace {

// The whole string is compared, so the order and spacing of the directives count too. The origin
// lands in img-src and connect-src; script-src gets no outside host.
TEST(Config, SecurityPolicyNamesTheMakersOriginTwice) {
  AppConfig c;
  c.web_origin = "https://example.org";
  EXPECT_EQ(c.content_security_policy(),
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
            "https://example.org; font-src 'self' data:; connect-src 'self' kavro: https://example.org; "
            "object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'; frame-ancestors 'none'");
}

TEST(Config, IdentityAndUpdateSettings) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.version, "0.2.2");
  EXPECT_EQ(c.identifier, "com.kavrostudio.terminal");
  EXPECT_EQ(c.installer_kind, "");  // a build-tree program; the package build records "deb"
  // The address is built from web_origin, so a changed origin moves the update check along with
  // it.
  EXPECT_EQ(c.updates.endpoints, std::vector<std::string>{c.web_origin + "/kavro-terminal/latest.json"});
  EXPECT_EQ(c.updates.public_key.size(), 152u);
}

TEST(UrlOpener, OnlyWebMailAndPhoneLinks) {
  const std::map<std::string, bool> cases{
      {"https://example.org/a?b#c", true}, {"HTTP://EXAMPLE.ORG", true},     {"mailto:ana@example.org", true},
      {"tel:+4912345", true},              {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
      {"ftp://example.org", false},        {"http:example.org", false},      {"https:///path", false},
      {"mailto:", false},                  {"kavro://app/index.html", false}, {"", false},
      {"example.org", false},              {"smb://server/share", false},
      // What a URL parser leaves as it is would be read one way and opened another.
      {"https://example.org/\xE2\x80\xAEgnp.exe", false}, {"https://\xD0\xB0pple.com/", false},
      {"https://exa\xE2\x80\x8Dmple.com/", false},       {"https://example.org/a\tb", false},
      {"https://example.org/\x7F", false},                 {"https://xn--pple-43d.com/%E2%80%AE", true},
      {"mailto:ana@example.org\nbcc:eve@example.org", false}};
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_may_be_opened(url), allowed) << url;
}

TEST(UrlOpener, MailLinksKeepOnlyTheAddressAndTheMessageFields) {
  // An attachment named by a link in the terminal would send a local file with the mail.
  const std::map<std::string, std::string> cases{
      {"mailto:ana@example.org", "mailto:ana@example.org"},
      {"mailto:ana@example.org?subject=Hi&body=Text", "mailto:ana@example.org?subject=Hi&body=Text"},
      {"mailto:ana@example.org?attach=/etc/passwd", "mailto:ana@example.org"},
      {"MAILTO:a@b.org?Attachment=~/.ssh/id_ed25519&subject=x", "MAILTO:a@b.org?subject=x"},
      {"mailto:a@b.org?subject=x&%61ttach=/etc/shadow&cc=c@d.org", "mailto:a@b.org?subject=x&cc=c@d.org"},
      {"mailto:?to=a@b.org&bcc=e@f.org&in-reply-to=%3Cid%3E&x-attach=1", "mailto:?to=a@b.org&bcc=e@f.org&in-reply-to=%3Cid%3E"},
      {"mailto:a@b.org?&&subject", "mailto:a@b.org?subject"},
      {"https://example.org/?attach=1", "https://example.org/?attach=1"},
  };
  for (const auto& [url, opened] : cases) EXPECT_EQ(url_to_open(url), opened) << url;
}

TEST(Assets, ContentTypeFollowsTheExtension) {
  // The extension is read without regard to case, and only from the last path segment: the dot in
  // "/assets.d/noextension" belongs to a folder, so that path gets the fallback type.
  const std::map<std::string, std::string> cases{
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-Ab12.js", "text/javascript; charset=utf-8"},
      {"/assets/index-Ab12.css", "text/css; charset=utf-8"},
      {"/assets/logo-crimson-9f8e.PNG", "image/png"},
      {"/favicon.png", "image/png"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets.d/noextension", "application/octet-stream"},
      {"/", "application/octet-stream"}};
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(Rendering, SoftwarePathsOnlyWithoutAGpuAndNeverOverTheUsersChoice) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  // Stands in for the process environment. The inner lambda holds its own copy of the map, so it
  // can be called after env has returned; a name not in the map reads as unset, which differs from
  // set to "0".
  auto env = [](std::map<std::string, std::string> set) {
    return [set](const std::string& name) -> std::optional<std::string> {
      auto it = set.find(name);
      return it == set.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(gtk::rendering_variables(true, env({})), Vars{});
  const Vars gbm{{"WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "1"}, {"WEBKIT_WEBGL_DISABLE_GBM", "1"}};
  // Vectors compare in order, so the two GBM variables are expected last.
  auto with_gbm = [&](Vars v) {
    v.insert(v.end(), gbm.begin(), gbm.end());
    return v;
  };
  EXPECT_EQ(gtk::rendering_variables(false, env({})),
            with_gbm({{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
  // Forcing the DMABUF renderer holds back just the variable that would disable it; the other
  // three are still set.
  EXPECT_EQ(gtk::rendering_variables(false, env({{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}})),
            with_gbm({{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}));
  // The user's "0" counts as a choice: both GBM variables are left alone because they are set,
  // whatever their value. Forcing compositing likewise holds back the variable that disables it,
  // so one of the four remains.
  EXPECT_EQ(gtk::rendering_variables(false, env({{"WEBKIT_FORCE_COMPOSITING_MODE", "1"},
                                                 {"WEBKIT_DMABUF_RENDERER_DISABLE_GBM", "0"},
                                                 {"WEBKIT_WEBGL_DISABLE_GBM", "0"}})),
            (Vars{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}));
}

TEST(ShellOffer, CatalogueShellsFoundOnPathWithTheLoginShellMarked) {
  // "/rel/zsh" would turn up only if the relative entry "rel" were looked up from the root.
  std::set<std::string> executables{"/usr/bin/bash", "/bin/sh", "/opt/fish/bin/fish", "/rel/zsh"};
  platform::FileProbe probe;
  probe.is_executable_file = [=](const std::string& p) { return executables.count(p) != 0; };

  // The trailing slash after "/opt/fish/bin/" must not be doubled, since the probe knows only the
  // exact string "/opt/fish/bin/fish".
  auto offer = pty::offered_shells("/usr/local/bin:/usr/bin:/bin:/opt/fish/bin/:rel", "/bin/bash", probe);
  std::vector<std::string> keys;
  for (const auto& s : offer.shells) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bash", "fish", "sh"}));  // catalogue order; relative entries skipped
  // bash is found as /usr/bin/bash while the login shell is /bin/bash, so the two are matched by
  // name and not by path.
  EXPECT_EQ(offer.login_shell, "bash");

  // zsh is not among the shells found on this path, so no login shell is marked.
  EXPECT_EQ(pty::offered_shells("/usr/bin", "/usr/bin/zsh", probe).login_shell, std::nullopt);
  // An empty path offers nothing, not even the login shell, although the probe would accept
  // /bin/sh.
  EXPECT_EQ(pty::offered_shells("", "/bin/sh", probe).shells.size(), 0u);
  EXPECT_EQ(pty::find_on_path("fish", "/opt/fish/bin/", probe), "/opt/fish/bin/fish");
}


// X key symbols (GDK_KEY_*).
constexpr std::uint32_t kF7 = 0xffc4, kF10 = 0xffc7, kMenu = 0xff67, kPeriod = 0x2e, kSemicolon = 0x3b, kUpperI = 0x49,
                        kLowerD = 0x64, kF5 = 0xffc2, kUp = 0xff52, kReturn = 0xff0d, kLowerA = 0x61;

struct PageKeyCase {
  const char* name;
  // The braces in the table give the key symbol, then ctrl, shift and alt; flags left out are
  // false. {kF10, false, true} is Shift+F10.
  gtk::KeyPress press;
  std::optional<std::string> key;  // the page's key name; nullopt: GTK and WebKit get it as any key
};

class PageKeys : public ::testing::TestWithParam<PageKeyCase> {};

TEST_P(PageKeys, GoToThePageOnlyWhenGtkOrWebKitWouldTakeThem) {
  const auto& c = GetParam();
  const auto key = gtk::key_for_page_only(c.press);
  // Stops the test when only one side has a key, so that *c.key below is read only when it holds a
  // value.
  ASSERT_EQ(key.has_value(), c.key.has_value());
  if (key) {
    EXPECT_EQ(key->key, *c.key);
  }
}

// Neighbouring rows mark where the rule changes: F10 goes to the page only with Shift, and
// Ctrl+period stops going there once Alt is added. Ctrl+Shift+D arrives here with the lower-case
// symbol and must still be named "D". The last argument turns each row's name into a test name
// suffix, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PageKeys,
    ::testing::Values(PageKeyCase{"f7", {kF7}, "F7"}, PageKeyCase{"ctrl_f7", {kF7, true}, "F7"},
                      PageKeyCase{"menu", {kMenu}, "ContextMenu"},
                      PageKeyCase{"shift_f10", {kF10, false, true}, "F10"}, PageKeyCase{"f10", {kF10}, std::nullopt},
                      PageKeyCase{"ctrl_period", {kPeriod, true}, "."},
                      PageKeyCase{"ctrl_semicolon", {kSemicolon, true}, ";"},
                      PageKeyCase{"ctrl_alt_period", {kPeriod, true, false, true}, std::nullopt},
                      PageKeyCase{"period", {kPeriod}, std::nullopt},
                      PageKeyCase{"ctrl_shift_i", {kUpperI, true, true}, "I"},
                      PageKeyCase{"ctrl_shift_d_lower_keyval", {kLowerD, true, true}, "D"},
                      PageKeyCase{"ctrl_d", {kLowerD, true}, std::nullopt}, PageKeyCase{"f5", {kF5}, std::nullopt},
                      PageKeyCase{"up", {kUp}, std::nullopt}, PageKeyCase{"return", {kReturn}, std::nullopt},
                      PageKeyCase{"ctrl_a", {kLowerA, true}, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PageKeys, TheScriptPressesTheKeyWithItsModifiers) {
  const gtk::KeyPress press{kF10, false, true};
  const std::string script = gtk::press_key_script(*gtk::key_for_page_only(press), press);
  const std::string call = "window.__KAVRO_HOST__.__pressKey(";
  const auto at = script.find(call);
  ASSERT_NE(at, std::string::npos) << script;
  const auto open = at + call.size();
  // Cuts out what lies between the call's opening bracket and the last closing one in the script.
  // It must parse as JSON, so the argument has to be a plain literal with quoted names.
  const auto init = nlohmann::json::parse(script.substr(open, script.rfind(')') - open));
  // Field order does not matter in this comparison, but a missing or additional field fails it.
  // The key code follows from F1 being 112: F10 is 112 + 9 = 121.
  EXPECT_EQ(init, (nlohmann::json{{"key", "F10"}, {"code", "F10"}, {"keyCode", 121}, {"ctrlKey", false},
                                  {"shiftKey", true}, {"altKey", false}, {"metaKey", false}}));
}

}  // namespace
}  // namespace kavro
