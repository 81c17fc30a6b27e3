// Any bytes as a minisign key or signature, raw and Base64: decoding never crashes, and nothing verifies
// without the secret key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/minisign.h"

namespace {

// A real key pair's public half (its secret half is not kept).
constexpr const char* kPublicKeyFile =
    "untrusted comment: minisign public key 22A1184E86AF3C9C\nRWScPK+GThihIgw2aDQkq8w70BK+TkBhy1U41V+M9Nnf75nC2amdkj0Q\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavro::updates::minisign;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const PublicKey key = *parse_public_key_file(kPublicKeyFile);
  const std::span<const std::uint8_t> message(data, size);

  for (auto signature : {parse_signature_file(text), decode_signature(text)}) {
    // Would mean a forged signature: the fuzzer cannot know the secret key.
    if (signature && verify(key, *signature, message)) std::abort();
  }
  (void)parse_public_key_file(text);
  (void)decode_public_key(text);
  return 0;
}
