// Any bytes as a message from the page: the surrogate rule and the argument decoder never crash, a decoded
// string is valid UTF-8, and the rule keeps what it is given when there is nothing to replace.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/args.h"
#include "lib/interface_storage.h"

namespace {

bool is_utf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kavro::ArgReader;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string replaced = kavro::replace_lone_surrogates(text);
  if (text.find("\\u") == std::string_view::npos && replaced != text) std::abort();
  const nlohmann::json message = nlohmann::json::parse(replaced, nullptr, false);
  if (message.is_discarded()) return 0;
  const nlohmann::json args = message.is_object() && message.contains("args") ? message["args"] : message;
  const ArgReader in("fuzz", args);
  for (const char* key : {"id", "data", "program", "cwd", "url", "start", "cols", "gen", "args", "on", "x"}) {
    if (auto s = in.string(key); s && !is_utf8(*s)) std::abort();
    (void)in.u64(key);
    (void)in.u16(key);
    if (auto list = in.strings(key)) {
      for (const auto& s : *list) {
        if (!is_utf8(s)) std::abort();
      }
    }
    (void)in.bytes(key);
    (void)in.boolean(key);
    (void)in.number(key);
  }
  if (in.has("changes")) (void)kavro::decode_storage_changes(*in.any("changes"));
  return 0;
}
