#pragma once
// minisign signatures (Ed25519; legacy "Ed" signs the bytes, pre-hashed "ED" their BLAKE2b-512 hash),
// verified with libsodium. Keys and signatures arrive as Base64 of the whole minisign file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/expected.h"

namespace kavro::updates::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { kLegacy, kPrehashed };

struct Signature {
  Algorithm algorithm = Algorithm::kPrehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

// The setting's form: Base64 of "untrusted comment: …\n<key line>\n".
Expected<PublicKey> decode_public_key(std::string_view base64_file);
Expected<PublicKey> parse_public_key_file(std::string_view file);

// The manifest's form: Base64 of the four-line signature file.
Expected<Signature> decode_signature(std::string_view base64_file);
Expected<Signature> parse_signature_file(std::string_view file);

// Key id, then the signature over the bytes, then the trusted comment's signature.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message);

// Decodes both and verifies: the signature's part of the check an update download goes through. Gives the
// trusted comment, which the key vouches for once this succeeds.
Expected<std::string> verify_download(std::string_view public_key_base64, std::string_view signature_base64,
                                      std::span<const std::uint8_t> message);

// The `file:` field of a trusted comment as minisign writes it ("timestamp:…\tfile:<name>\thashed"):
// the name of the file that was signed. nullopt when there is none.
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

}  // namespace kavro::updates::minisign
