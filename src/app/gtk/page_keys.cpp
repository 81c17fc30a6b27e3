/*
 * Matches a key press against a fixed table and turns a match into a script that replays it in the
 * page. key_for_page_only compares the key symbol, then the modifiers through holds; the first
 * fitting row gives the key's names and code, and press_key_script adds the modifiers as pressed.
 */
#include "app/gtk/page_keys.h"

#include <nlohmann/json.hpp>

namespace kavro::gtk {
namespace {
enum class Held { any, shift, ctrl, ctrl_shift };

struct Taken {
  std::uint32_t keyval;  // X key symbols, as GDK_KEY_* defines them
  Held held;
  const char* key;
  const char* code;
  int key_code;
};

constexpr Taken kTaken[] = {
    {0xffc4, Held::any, "F7", "F7", 118},                   // F7
    {0xff67, Held::any, "ContextMenu", "ContextMenu", 93},  // Menu
    {0xffc7, Held::shift, "F10", "F10", 121},               // F10
    {0x2e, Held::ctrl, ".", "Period", 190},                 // period
    {0x3b, Held::ctrl, ";", "Semicolon", 186},              // semicolon
    {0x49, Held::ctrl_shift, "I", "KeyI", 73},              // I
    {0x69, Held::ctrl_shift, "I", "KeyI", 73},              // i
    {0x44, Held::ctrl_shift, "D", "KeyD", 68},              // D
    {0x64, Held::ctrl_shift, "D", "KeyD", 68},              // d
};

// Only the modifiers that matter to a row are compared. A ctrl row ignores Shift but not Alt or
// Meta, so Ctrl+Shift+. still matches if its symbol is 0x2e.
bool holds(const KeyPress& p, Held held) {
  switch (held) {
    case Held::any:
      return true;
    case Held::shift:
      return p.shift;
    case Held::ctrl:
      return p.ctrl && !p.alt && !p.meta;
    case Held::ctrl_shift:
      return p.ctrl && p.shift && !p.alt && !p.meta;
  }
  return false;
}
}  // namespace

std::optional<PageKey> key_for_page_only(const KeyPress& press) {
  for (const Taken& t : kTaken) {
    if (t.keyval == press.keyval && holds(press, t.held)) return PageKey{t.key, t.code, t.key_code};
  }
  return std::nullopt;
}

std::string press_key_script(const PageKey& key, const KeyPress& press) {
  const nlohmann::json init = {{"key", key.key},       {"code", key.code},     {"keyCode", key.key_code},
                               {"ctrlKey", press.ctrl}, {"shiftKey", press.shift}, {"altKey", press.alt},
                               {"metaKey", press.meta}};
  // The guard makes the script do nothing in a page that has no bridge object.
  return "window.__KAVRO_HOST__&&window.__KAVRO_HOST__.__pressKey(" + init.dump() + ");";
}

}  // namespace kavro::gtk
