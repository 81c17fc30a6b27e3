/*
 * Decodes minisign public keys and signatures and checks a message against them with libsodium.
 * verify_download is the whole path: both Base64 texts are decoded to files, the files are parsed
 * into fixed-size fields, and verify checks first the message and then the trusted comment. The
 * comment is returned only after both checks succeed, and signed_file_name can then read the file
 * name from it. The parsers check each length before copying, because copy_bytes does not.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <optional>
#include <vector>

namespace kavro::updates::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init gives 0 the first time, 1 when the library was already set up and -1 on failure, so
// 1 counts as success too.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, padded, nothing ignored).
std::optional<std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters make at most three bytes; the extra 3 leave room for an incomplete last group.
  // 56 characters get a buffer of 45 and fill at most 42 of it, and the resize below cuts the
  // rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  // The first null means no characters are skipped, so a space or newline is an error. The second,
  // in place of an end pointer, makes sodium fail unless the whole text was used.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The file's lines without their '\n' or "\r\n"; a final newline ends the last line, not a new one.
std::vector<std::string_view> lines_of(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const auto nl = file.find('\n');
    // Without a newline, nl is npos and substr takes the rest. "a\r\n\nb\n" gives "a", "" and "b":
    // empty lines inside the file are kept, because the parsers go by line position.
    std::string_view line = file.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    file.remove_prefix(nl + 1);
  }
  return lines;
}

// The count is capped at the number of lines, so a file shorter than expected does not move the
// iterator past the end. An empty tail counts as empty.
bool only_empty_after(const std::vector<std::string_view>& lines, std::size_t count) {
  return std::all_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end(),
                     [](std::string_view l) { return l.empty(); });
}

// Reads exactly N bytes whatever the length of `from`; the caller must have checked that it holds
// that many.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Error invalid_signature(std::string_view what) { return Error{"Invalid signature file: " + std::string(what)}; }
Error invalid_key(std::string_view what) { return Error{"Invalid update public key: " + std::string(what)}; }

}  // namespace

Expected<PublicKey> decode_public_key(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) {
    return Error{"The update public key could not be decoded: it must be the Base64 encoding of a minisign "
                 "public-key file"};
  }
  return parse_public_key_file(*file);
}

// The key line decodes to 42 bytes: 2 for the algorithm, 8 for the key id from offset 2 and 32 for
// the key from offset 10. Blank lines after it are accepted, any other text is not.
Expected<PublicKey> parse_public_key_file(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) return invalid_key("the comment line is missing");
  if (lines.size() < 2 || lines[1].empty()) return invalid_key("the key line is missing");
  if (!only_empty_after(lines, 2)) return invalid_key("unexpected lines after the key");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32) return invalid_key("the key line is not a minisign public key");
  if (raw->compare(0, 2, "Ed") != 0) return invalid_key("the key is not an Ed25519 key");
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Expected<Signature> decode_signature(std::string_view base64_file) {
  auto file = base64_decode(base64_file);
  if (!file) {
    return Error{"The signature could not be decoded: it must be the Base64-encoded contents of the signature "
                 "(.minisig) file"};
  }
  return parse_signature_file(*file);
}

// Four lines are expected in a fixed order: untrusted comment, signature, trusted comment and the
// signature over that comment. The second decodes to 74 bytes, laid out like the key line but with
// a 64-byte signature at the end.
Expected<Signature> parse_signature_file(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) {
    return invalid_signature("the untrusted comment line is missing");
  }
  if (lines.size() < 2 || lines[1].empty()) return invalid_signature("the signature line is missing");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 64) return invalid_signature("the signature line is malformed");
  Signature sig;
  // The two marks differ only in the case of the second letter, so the comparison must stay
  // case-sensitive. "Ed" signs the message itself, "ED" its hash.
  if (raw->compare(0, 2, "Ed") == 0) {
    sig.algorithm = Algorithm::kLegacy;
  } else if (raw->compare(0, 2, "ED") == 0) {
    sig.algorithm = Algorithm::kPrehashed;
  } else {
    return Error{"Unsupported signature algorithm"};
  }
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix)) {
    return invalid_signature("the trusted comment line is missing");
  }
  // Kept exactly as written, spaces included, because the second signature covers these very
  // bytes; trimming them would make verify fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (lines.size() < 4 || lines[3].empty()) return invalid_signature("the trusted comment's signature is missing");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return invalid_signature("the trusted comment's signature is malformed");
  if (!only_empty_after(lines, 4)) return invalid_signature("unexpected lines after the trusted comment");
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return Error{"The signature library could not be initialised"};
  // The id only gives a mismatched key a clearer error. It proves nothing by itself; the checks
  // below decide.
  if (key.key_id != signature.key_id) {
    return Error{"The signature was created with a different key than the one provided"};
  }
  int verified = -1;
  if (signature.algorithm == Algorithm::kPrehashed) {
    // The prehashed form signs the 64-byte BLAKE2b hash, so the size has to be the maximum and the
    // hash unkeyed to match what was signed.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                           key.key.data());
  }
  if (verified != 0) return Error{"The signature verification failed"};

  // The second signature covers the 64 signature bytes followed by the comment. This ties the
  // comment to this message: one copied from another file signed with the same key fails here.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Error{"The trusted comment's signature verification failed"};
  }
  return ok_status();
}

// The message is looked at last, after the key and the signature have both parsed, so a malformed
// key is reported before a malformed signature.
Expected<std::string> verify_download(std::string_view public_key_base64, std::string_view signature_base64,
                                      std::span<const std::uint8_t> message) {
  auto key = decode_public_key(public_key_base64);
  if (!key) return Error{key.error()};
  auto signature = decode_signature(signature_base64);
  if (!signature) return Error{signature.error()};
  if (Status verified = verify(*key, *signature, message); !verified) return Error{verified.error()};
  return std::move(signature->trusted_comment);
}

// Fields are separated by tabs, so "timestamp:1\tfile:a.deb" gives "a.deb". No file field gives
// nullopt, while a bare "file:" gives an empty name, which callers must tell apart. The result is
// only as good as the comment, so verify has to succeed first.
std::optional<std::string> signed_file_name(std::string_view trusted_comment) {
  constexpr std::string_view kFile = "file:";
  std::optional<std::string> name;
  while (!trusted_comment.empty()) {
    const auto tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(kFile)) {
      // Two names cannot both be the file's: a comment that has them vouches for neither.
      if (name) return std::nullopt;
      name = std::string(field.substr(kFile.size()));
    }
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  return name;
}

}  // namespace kavro::updates::minisign
