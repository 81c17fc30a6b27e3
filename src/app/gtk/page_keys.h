#pragma once
// Keys that GTK or WebKit act on in this process, whatever the page does with them, so a terminal would
// lose them or worse: F7 makes GTK abort (WebKit feeds every key to a hidden GtkTextView for its editing
// commands, whose F7 binding turns on a blinking caret that GTK 4.8 asserts on), the Menu key and Shift+F10
// open WebKit's context menu, Ctrl+. and Ctrl+; its emoji chooser, Ctrl+Shift+I and Ctrl+Shift+D GTK's
// inspector where the user's settings enable it. The window takes them before WebKit and hands them to the
// page as key events of its own, so the page decides what they do, as for every other key.
// Plain logic: no GTK here, key values are X key symbols (the values of GDK_KEY_*).
#include <cstdint>
#include <optional>
#include <string>

namespace kavro::gtk {

struct KeyPress {
  std::uint32_t keyval = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
};

// The key as the page's KeyboardEvent names it.
struct PageKey {
  std::string key;
  std::string code;
  int key_code = 0;
};

// The key when it must go to the page past GTK and WebKit; nullopt for every other key.
std::optional<PageKey> key_for_page_only(const KeyPress& press);

// The script that hands the key to the page (the bridge's __pressKey).
std::string press_key_script(const PageKey& key, const KeyPress& press);

}  // namespace kavro::gtk
