#include "lib/config.h"

#ifndef KAVRO_WEB_ORIGIN
#error "KAVRO_WEB_ORIGIN must be set by the build"
#endif
#ifndef KAVRO_VERSION
#error "KAVRO_VERSION must be set by the build"
#endif
#ifndef KAVRO_INSTALLER_KIND
#error "KAVRO_INSTALLER_KIND must be set by the build"
#endif
#ifndef KAVRO_UPDATE_PUBKEY
#error "KAVRO_UPDATE_PUBKEY must be set by the build"
#endif

namespace kavro {
namespace {

// The installer kind stays in the executable as readable text, so a check of the package can see which
// kind its program records ("kavro-installer-kind=deb"; nothing after '=' in a build-tree program).
constexpr char kInstallerKindTag[] = "kavro-installer-kind=";
[[gnu::used]] constexpr char kInstallerKindRecord[] = "kavro-installer-kind=" KAVRO_INSTALLER_KIND;

}  // namespace

// Styles stay 'unsafe-inline': xterm.js (and its WebGL addon) put the theme's colours in <style> elements
// it makes at run time, without a nonce. WebAssembly may be compiled (never JavaScript from text): the
// image addon decodes sixel and base64 with it. No frames, in or around the page: the bridge then only ever
// answers the page's own top frame.
std::string AppConfig::content_security_policy() const {
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: " +
         web_origin + "; font-src 'self' data:; connect-src 'self' " + page_scheme + ": " + web_origin +
         "; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'; frame-ancestors 'none'";
}

const AppConfig& app_config() {
  static const AppConfig config = [] {
    AppConfig c;
    c.version = KAVRO_VERSION;
    c.installer_kind = kInstallerKindRecord + sizeof kInstallerKindTag - 1;
    c.web_origin = KAVRO_WEB_ORIGIN;
    c.updates.endpoints = {c.web_origin + "/kavro-terminal/latest.json"};
    c.updates.public_key = KAVRO_UPDATE_PUBKEY;
    return c;
  }();
  return config;
}

}  // namespace kavro
