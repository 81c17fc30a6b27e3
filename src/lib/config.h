#pragma once
// The compiled-in configuration: identity, the main window, the page and its security policy and the update
// settings. Nothing of it is read at run time. The operations the page may call are the rows of the host's
// operation table (lib/host_operations.h).
#include <string>
#include <vector>

namespace kavro {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Kavro Terminal";
  int width = 1400;
  int height = 900;
  bool decorated = false;  // the interface draws its own title bar
  bool resizable = true;
  bool zoom_keys = false;  // Ctrl with + and - belong to the terminal font size
};

struct UpdateConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of a minisign public-key file
};

struct AppConfig {
  std::string product_name = "Kavro Terminal";
  std::string version;  // the project's version in CMakeLists.txt, the one place it is set
  std::string identifier = "com.kavrostudio.terminal";
  std::string package_name = "varnokel";
  std::string description = "Kavro Terminal \u2014 a fast, modern terminal emulator for Windows";
  std::string web_origin;      // the maker's https origin
  std::string installer_kind;  // "deb" in the package; empty for a program run from its build tree
  std::string page_scheme = "kavro";
  std::string page_host = "app";
  WindowConfig window;
  UpdateConfig updates;

  // The page's Content-Security-Policy header.
  std::string content_security_policy() const;
  // kavro://app/ - the only place the window may show.
  std::string page_origin() const { return page_scheme + "://" + page_host; }
};

// The configuration of this build (web origin and update key come from build settings).
const AppConfig& app_config();

}  // namespace kavro
