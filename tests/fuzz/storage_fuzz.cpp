// Any bytes as the interface storage file: loading never crashes, and what loads is written back to the
// same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/interface_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto entries = kavro::decode_storage(text);
  if (!entries) return 0;
  auto again = kavro::decode_storage(kavro::encode_storage(*entries));
  if (!again || *again != *entries) std::abort();
  return 0;
}
